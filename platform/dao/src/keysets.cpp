// A record set's whole key set read at once: on several connections in runs
// of the outer table's key, each on a thread of its own, when the plan walks
// the table in that key's order; and taken by another record set of the same
// statement (the grid's count, read aside, then taken by the grid's own).
#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "cursor.h"

namespace dao {
using namespace detail;

namespace {

bool Shareable(const Source& s) {
    return s.keyed && s.keysOnly && !s.forwardOnly && !s.materialized && !s.tableType && s.nKeys > 0 && s.stream;
}

// The two connections have the same databases attached under the same names.
bool SameFiles(sqlite3* a, sqlite3* b) {
    for (int i = 0;; ++i) {
        const char* na = sqlite3_db_name(a, i);
        const char* nb = sqlite3_db_name(b, i);
        if (!na || !nb) return !na && !nb;
        if (std::strcmp(na, nb) != 0) return false;
        const char* fa = sqlite3_db_filename(a, na);
        const char* fb = sqlite3_db_filename(b, nb);
        if (std::strcmp(fa ? fa : "", fb ? fb : "") != 0) return false;
    }
}

// The files the record set's statement reads are attached to both
// connections under the same names; other files do not matter.
bool SameFiles(sqlite3* a, sqlite3* b, const Source& s) {
    for (const TableRef& t : s.sel.tables) {
        if (t.subquery || t.schema.empty()) return SameFiles(a, b);
        const char* fa = sqlite3_db_filename(a, t.schema.c_str());
        const char* fb = sqlite3_db_filename(b, t.schema.c_str());
        if (!fa || !fb || !*fa || std::strcmp(fa, fb) != 0) return false;  // "": a database in memory
    }
    return !s.sel.tables.empty() || SameFiles(a, b);
}

}  // namespace

bool Recordset::KeysShareable() const { return Shareable(*CursorOf(impl_).src); }

namespace {

// Runs a dao_keys statement: every key it meets goes to keys. False when it cannot run.
bool CollectKeys(sqlite3_stmt* st, std::vector<int64_t>& keys, KeyPool* pool, const RowKeys& s, int64_t from, int64_t to) {
    KeyList list{&keys, pool, &s.nullAt, &s.folds};
    sqlite3_reset(st);
    sqlite3_bind_pointer(st, 1, &list, kKeysPointer, nullptr);
    if (sqlite3_bind_parameter_count(st) >= 3) {
        sqlite3_bind_int64(st, 2, from);
        sqlite3_bind_int64(st, 3, to);
    }
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_ROW;
}

struct Prepared {
    sqlite3_stmt* st = nullptr;
    Prepared(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            st = nullptr;
        }
    }
    ~Prepared() { sqlite3_finalize(st); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
};

// The least and greatest value of an indexed column: asked apart, each is
// one seek of its index; min and max in one select walk every row.
std::string RangeSql(const std::string& column, const std::string& from) {
    return "SELECT (SELECT min(" + column + ") FROM " + from + "), (SELECT max(" + column + ") FROM " + from + ")";
}

// The key of the table the plan's outer loop reads in stored order, so that
// the rows come in the order of that table's rowids; -1 for any other plan.
int ScannedKey(const Source& s, const std::vector<std::string>& plan) {
    if (plan.empty()) return -1;
    for (size_t i = 1; i < plan.size(); ++i)
        if (plan[i].rfind("SEARCH ", 0) != 0 && plan[i].rfind("SCAN ", 0) != 0) return -1;
    for (size_t k = 0; k < s.keyTables.size(); ++k)
        if (plan[0] == "SCAN " + s.keyTables[k].alias) return int(k);
    return -1;
}

// Puts rows of n keys in the order of key k; false when two rows share it,
// since their order would then be the plan's to tell.
bool SortByKey(std::vector<int64_t>& keys, int n, int k) {
    const size_t rows = keys.size() / size_t(n);
    bool ordered = true;
    for (size_t i = 1; i < rows && ordered; ++i)
        ordered = keys[(i - 1) * size_t(n) + size_t(k)] < keys[i * size_t(n) + size_t(k)];
    if (ordered) return true;
    std::vector<uint32_t> order(rows);
    for (size_t i = 0; i < rows; ++i) order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return keys[size_t(a) * size_t(n) + size_t(k)] < keys[size_t(b) * size_t(n) + size_t(k)];
    });
    std::vector<int64_t> sorted(keys.size());
    for (size_t i = 0; i < rows; ++i) {
        std::memcpy(&sorted[i * size_t(n)], &keys[size_t(order[i]) * size_t(n)], sizeof(int64_t) * size_t(n));
        if (i && sorted[i * size_t(n) + size_t(k)] == sorted[(i - 1) * size_t(n) + size_t(k)]) return false;
    }
    keys.swap(sorted);
    return true;
}

constexpr int64_t kRowsPerPart = 50000;

// Runs run(i) for each of the runs (PrepareRuns), the last on this thread
// and the others on threads of their own; true when every one returned true.
// Once one fails (the read given up, a key met twice), the helpers' are
// stopped: their rows would be thrown away.
bool RunAll(const std::vector<std::unique_ptr<Prepared>>& runs, const std::function<bool(size_t)>& run) {
    const size_t n = runs.size();
    std::vector<char> ok(n, 0);
    const auto one = [&](size_t i) {
        try {
            ok[i] = run(i);
        } catch (const std::bad_alloc&) {
            ok[i] = 0;
        }
        // This connection's own statements read on: only the helpers' are stopped.
        if (!ok[i])
            for (size_t j = 0; j + 1 < n; ++j)
                if (j != i) sqlite3_interrupt(sqlite3_db_handle(runs[j]->st));
    };
    std::vector<std::thread> threads;
    for (size_t i = 0; i + 1 < n; ++i) threads.emplace_back(one, i);
    if (n) one(n - 1);
    for (auto& th : threads) th.join();
    return std::all_of(ok.begin(), ok.end(), [](char o) { return o != 0; });
}

// A helper's connection translating the record set's statement for the
// names alone: whether a text key's index orders as the comparison does
// walks every key, and the helper runs only the record set's own statements.
class NamesOnly : public SchemaResolver {
public:
    explicit NamesOnly(Core& core) : core_(core) {}
    bool ResolveTable(const std::string& name, std::string* schema, std::string* table) override {
        return core_.ResolveTable(name, schema, table);
    }
    short ColumnType(const std::string& schema, const std::string& table, const std::string& column,
                     long* size) override {
        return core_.ColumnType(schema, table, column, size);
    }
    std::vector<std::string> PrimaryKey(const std::string& schema, const std::string& table) override {
        return core_.PrimaryKey(schema, table);
    }
    std::string RowidName(const std::string& schema, const std::string& table) override {
        return core_.RowidName(schema, table);
    }
    std::string KeyName(const std::string& schema, const std::string& table) override {
        return core_.KeyName(schema, table);
    }
    std::vector<KeyColumn> KeyColumns(const std::string& schema, const std::string& table) override {
        return core_.KeyColumns(schema, table);
    }

private:
    Core& core_;
};

// Resolves the names the record set's statement reads on a helper, so that
// the links among them are attached and filled there as on the record set's
// own connection. False when one cannot be.
bool ResolveNames(Core& helper, const Source& s) {
    try {
        std::string schema, table;
        if (helper.ResolveTable(s.name, &schema, &table)) return true;  // opened by a table's name
        NamesOnly names(helper);
        return TranslateStatement(s.name, &names).kind == StmtKind::Select;
    } catch (const DaoError&) {
        return false;
    }
}

// Prepares the statement of each of n runs (sqlOf(i)): the first n - 1 on
// helpers, which attach the record set's files as its own connection does,
// the last on that connection. False when one cannot.
bool PrepareRuns(Cursor& c, const std::vector<std::shared_ptr<Database>>& helpers, size_t n,
                 const std::function<std::string(size_t)>& sqlOf, std::vector<std::unique_ptr<Prepared>>& runs) {
    const Source& s = *c.src;
    if (n == 0 || n > helpers.size() + 1) return false;
    for (size_t i = 0; i + 1 < n; ++i) {
        const std::shared_ptr<Core>& hc = helpers[i]->impl()->core;
        if (!ResolveNames(*hc, s) || !SameFiles(c.core->db, hc->db, s)) return false;
        // Read through the page cache: mapped pages of every helper would count against the process.
        sqlite3_exec(hc->db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
        runs.push_back(std::make_unique<Prepared>(hc->db, sqlOf(i)));
        if (!runs.back()->st) return false;
    }
    runs.push_back(std::make_unique<Prepared>(c.core->db, sqlOf(n - 1)));
    return runs.back()->st != nullptr;
}

// Reads the keys in runs of the outer table's keys, one run per connection,
// each on a thread of its own, and puts each run in the order of that key:
// joined, the runs give the stream's order when the plan walks the table in
// it (by its rowid, or the key of a table without one) or the statement is
// sorted on it (keySorted: the first table's key). False when the statement
// does not allow it (another plan, a key that is not an integer, or an outer
// row met twice), or any run fails.
bool ReadInParts(Cursor& c, const std::vector<std::string>& plan, const std::string& all,
                 const std::vector<std::shared_ptr<Database>>& helpers, std::vector<int64_t>& keys, bool keySorted) {
    Source& s = *c.src;
    const int table = ScannedKey(s, plan);
    if (helpers.empty() || table < 0 || s.KeysOf(table) != 1) return false;
    const int k = s.firstOf[size_t(table)];  // its key among the row's
    const TableRef& t = s.keyTables[size_t(table)];
    if (!t.keyIsRowid && !(keySorted && table == 0)) return false;
    sqlite3* db = c.core->db;
    int64_t lo = 0, hi = 0;
    {
        Prepared range(db, RangeSql(t.keyColumns[0].name, QuoteIdent(t.schema) + "." + QuoteIdent(t.table)));
        if (!range.st || sqlite3_step(range.st) != SQLITE_ROW || sqlite3_column_type(range.st, 0) != SQLITE_INTEGER ||
            sqlite3_column_type(range.st, 1) != SQLITE_INTEGER)
            return false;
        lo = sqlite3_column_int64(range.st, 0);
        hi = sqlite3_column_int64(range.st, 1);
    }
    const __int128 span = __int128(hi) - lo + 1;  // keys any integer, far apart or not
    const size_t parts = size_t(std::min<__int128>(__int128(helpers.size()) + 1, span / kRowsPerPart + 1));
    if (parts < 2) return false;
    const std::string part = all + " WHERE " + QuoteIdent("__k" + std::to_string(k)) + " BETWEEN ?2 AND ?3";
    std::vector<std::unique_ptr<Prepared>> runs;
    if (!PrepareRuns(c, helpers, parts, [&](size_t) { return part; }, runs)) return false;
    std::vector<std::vector<int64_t>> got(parts);
    const auto bound = [&](size_t i) { return int64_t(lo + span * __int128(i) / __int128(parts)); };
    // Room for a row per key of the run: rowids are close together; other
    // keys may be far apart, so their room is bounded and grows as rows come.
    const auto room = [&](size_t from, size_t to) {
        const __int128 keysIn = span * __int128(to) / __int128(parts) - span * __int128(from) / __int128(parts);
        return size_t(t.keyIsRowid ? keysIn : std::min<__int128>(keysIn, __int128(1) << 20));
    };
    const bool read = RunAll(runs, [&](size_t i) {
        // A join that meets a row twice is refused anyway; the first run's
        // list takes the others.
        got[i].reserve(room(i, i ? i + 1 : parts) * size_t(s.nKeys));
        const int64_t last = i + 1 == parts ? hi : bound(i + 1) - 1;
        return CollectKeys(runs[i]->st, got[i], nullptr, s, bound(i), last) && SortByKey(got[i], s.nKeys, k);
    });
    if (!read) return false;
    keys = std::move(got[0]);
    for (size_t i = 1; i < parts; ++i) {
        keys.insert(keys.end(), got[i].begin(), got[i].end());
        std::vector<int64_t>().swap(got[i]);
    }
    // A view of a few of the table's rows keeps no room for all of them.
    if (keys.capacity() > 2 * keys.size()) keys.shrink_to_fit();
    return true;
}

// Steps st to its end: each row's keys go to keys, those that are not
// integers gathered by pool (one a run: no pool is shared between threads),
// which the record set's then absorbs. False when a step fails, when a key
// of the first table is Null (a run has no rowid to tell such rows apart
// by), or when a row of the first table comes twice: the order among its
// rows would be the later tables' keys, which a run leaves out of its order.
bool StepKeys(sqlite3_stmt* st, const Source& s, std::vector<int64_t>& keys, KeyPool& pool) {
    const size_t n = size_t(s.nKeys), first = size_t(s.KeysOf(0));
    std::vector<int64_t> last(n, 0);  // each column's value in the row before
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int k = 0; k < s.nKeys; ++k) {
            if (sqlite3_column_type(st, k) != SQLITE_NULL)
                keys.push_back(pool.Gather(sqlite3_column_value(st, k), s.folds[size_t(k)], &last[size_t(k)]));
            else if (k >= int(first))
                keys.push_back(kNullKey);
            else
                return sqlite3_reset(st), false;
        }
        if (keys.size() >= 2 * n && std::equal(keys.end() - std::ptrdiff_t(n), keys.end() - std::ptrdiff_t(n - first),
                                               keys.end() - std::ptrdiff_t(2 * n)))
            return sqlite3_reset(st), false;
    }
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

// Where the runs of a key's values part: an integer key's range cut evenly,
// or values of any kind met at rowids spread over the table's, in the
// statement's order.
struct RunBounds {
    size_t parts = 0;
    std::vector<int64_t> cut;                        // an integer key's
    std::vector<std::shared_ptr<sqlite3_value>> at;  // any other's

    void Bind(sqlite3_stmt* st, int param, size_t i) const {
        if (!cut.empty()) sqlite3_bind_int64(st, param, cut[i]);
        else sqlite3_bind_value(st, param, at[i].get());
    }
};

// The plan walks the table's key index first and sorts no more than the
// rows of one key: a run then seeks its range of that index. Where the plan
// sorts the rows instead (it reads another table first), a run would fetch
// the other tables' rows by key at random, and the one walk costs less.
bool WalksKeyIndex(const std::vector<std::string>& plan, const TableRef& t) {
    if (plan.empty() || plan[0].rfind("SCAN " + t.alias + " ", 0) != 0) return false;
    return std::find(plan.begin(), plan.end(), "USE TEMP B-TREE FOR ORDER BY") == plan.end();
}

// Values of the key's term met at rowids spread evenly from the table's
// least to its greatest, ordered as the term orders: their quantiles part a
// table whose keys are in no order of its rowids into runs of about as many
// rows each. kSamples of them a run, each a search by the rowid.
bool SampledBounds(sqlite3* db, const TableRef& t, const std::string& term, size_t most, RunBounds& b) {
    constexpr int kSamples = 64;  // a part
    const std::string from = QuoteIdent(t.schema) + "." + QuoteIdent(t.table);
    int64_t lo = 0, hi = 0;
    {
        Prepared range(db, RangeSql(t.rowid, from));
        if (!range.st || sqlite3_step(range.st) != SQLITE_ROW || sqlite3_column_type(range.st, 0) != SQLITE_INTEGER)
            return false;
        lo = sqlite3_column_int64(range.st, 0);
        hi = sqlite3_column_int64(range.st, 1);
    }
    const __int128 span = __int128(hi) - lo + 1;
    b.parts = size_t(std::min<__int128>(__int128(most), span / kRowsPerPart + 1));
    if (b.parts < 2) return false;
    const size_t samples = kSamples * b.parts;
    std::string rowids;
    {
        Prepared next(db, "SELECT " + t.rowid + " FROM " + from + " WHERE " + t.rowid + " >= ?1 LIMIT 1");
        if (!next.st) return false;
        int64_t last = 0;
        for (size_t i = 0; i < samples; ++i) {
            sqlite3_bind_int64(next.st, 1, int64_t(lo + span * __int128(i) / __int128(samples)));
            if (sqlite3_step(next.st) == SQLITE_ROW && (rowids.empty() || sqlite3_column_int64(next.st, 0) != last)) {
                last = sqlite3_column_int64(next.st, 0);
                rowids += (rowids.empty() ? "" : ", ") + std::to_string(last);
            }
            sqlite3_reset(next.st);
        }
    }
    if (rowids.empty()) return false;
    std::vector<std::shared_ptr<sqlite3_value>> met;
    {
        Prepared values(db, "SELECT " + term + " FROM " + from + " AS " + QuoteIdent(t.alias) + " WHERE " +
                                QuoteIdent(t.alias) + "." + t.rowid + " IN (" + rowids + ") AND (" + term +
                                ") IS NOT NULL ORDER BY " + term);
        if (!values.st) return false;
        int rc;
        while ((rc = sqlite3_step(values.st)) == SQLITE_ROW) {
            met.emplace_back(sqlite3_value_dup(sqlite3_column_value(values.st, 0)), sqlite3_value_free);
            if (!met.back()) throw std::bad_alloc();
        }
        if (rc != SQLITE_DONE || met.empty()) return false;
    }
    for (size_t i = 0; i < b.parts; ++i) b.at.push_back(met[met.size() * i / b.parts]);
    return true;
}

// A statement ordered first by its first table's first key column (a key
// of its own index, or of a table without rowid) read in runs of that
// column's values, one a connection and a thread. Each run keeps the
// statement's own order, so the runs one after another are the stream's
// rows: the rows of Null key first (read here), then the runs rising; the
// last takes every value above. An integer key's range is cut evenly; any
// other key where values met at spread rowids part it. The keys of a run
// that are not integers are numbered by a pool of its own, which the
// record set's pool then takes.
bool ReadInKeyRuns(Cursor& c, const std::vector<std::shared_ptr<Database>>& helpers, std::vector<int64_t>& keys) {
    Source& s = *c.src;
    const TableRef& t = s.keyTables[0];
    if (helpers.empty() || t.keyIsRowid || sqlite3_bind_parameter_count(s.stream) != 0) return false;
    const std::string column = QuoteIdent(t.alias) + "." + t.keyColumns[0].name;
    std::vector<std::pair<std::string, bool>> terms;
    if (!SortTerms(s.sel, terms) || terms[0].second ||
        (terms[0].first != column && terms[0].first != column + " COLLATE " + kTextCollation))
        return false;
    const std::string& term = terms[0].first;
    RunBounds bounds;
    {
        Prepared range(c.core->db, RangeSql(t.keyColumns[0].name, QuoteIdent(t.schema) + "." + QuoteIdent(t.table)));
        if (!range.st || sqlite3_step(range.st) != SQLITE_ROW) return false;
        if (sqlite3_column_type(range.st, 0) == SQLITE_INTEGER && sqlite3_column_type(range.st, 1) == SQLITE_INTEGER) {
            const int64_t lo = sqlite3_column_int64(range.st, 0), hi = sqlite3_column_int64(range.st, 1);
            const __int128 span = __int128(hi) - lo + 1;
            // A key of several columns has many rows to each value of its first.
            const __int128 most = t.keyColumns.size() > 1 ? span : span / kRowsPerPart + 1;
            bounds.parts = size_t(std::min<__int128>(__int128(helpers.size()) + 1, most));
            for (size_t i = 0; i < bounds.parts; ++i) bounds.cut.push_back(int64_t(lo + span * __int128(i) / __int128(bounds.parts)));
        } else if (t.rowid.empty() || !WalksKeyIndex(QueryPlan(c.core->db, s.streamSql), t) ||
                   !SampledBounds(c.core->db, t, term, helpers.size() + 1, bounds)) {
            return false;
        }
    }
    const size_t parts = bounds.parts;
    if (parts < 2) return false;
    // A run orders by the first table's key alone, which its index gives
    // without a sort at every row of the later tables' keys, nor of the
    // rowid that orders rows of Null key (a run has none): StepKeys checks
    // that the key names each row.
    std::string firstKeys;
    const std::vector<std::pair<std::string, bool>> keyTerms = s.KeyTerms();
    for (size_t i = 0; i < size_t(s.KeysOf(0)) && i < keyTerms.size(); ++i) {
        // A term the order has already (or compared as its column compares)
        // orders nothing more: SQLite would still sort the rows of each of
        // its values again.
        const std::string& key = keyTerms[i].first;
        const bool ownComparison = EqualsNoCase(t.keyColumns[i].collation, kTextCollation);
        if (std::none_of(terms.begin(), terms.end(), [&](const auto& term) {
                return term.first == key || (ownComparison && term.first == key + " COLLATE " + kTextCollation);
            }))
            firstKeys += ", " + key;
    }
    const auto within = [&](const std::string& cond, bool allKeys) {
        SelectInfo sel = s.sel;
        sel.where = sel.where.empty() ? cond : "(" + sel.where + ") AND " + cond;
        if (allKeys) return BuildSelect(sel, &s, true, {}, true);
        return BuildSelect(sel, &s, false, {}, true) + " ORDER BY " + sel.orderBy + firstKeys;
    };
    // The first run takes every value below the second's first, the last
    // every value from its own first on.
    const std::string below = within("(" + term + ") < ?2", false);
    const std::string between = within("(" + term + ") >= ?1 AND (" + term + ") < ?2", false);
    const std::string above = within("(" + term + ") >= ?1", false);
    std::vector<std::unique_ptr<Prepared>> runs;
    if (!PrepareRuns(c, helpers, parts, [&](size_t i) { return i == 0 ? below : i + 1 < parts ? between : above; }, runs))
        return false;
    std::vector<int64_t> nulls;
    if (t.keyColumns[0].mayBeNull) {
        Prepared none(c.core->db, within(column + " IS NULL", true));
        if (!none.st) return false;
        int rc;
        while ((rc = sqlite3_step(none.st)) == SQLITE_ROW) {
            for (int k = 0; k < s.nKeys; ++k) nulls.push_back(s.KeyOf(none.st, 0, k));
            s.NoteRest(&nulls[nulls.size() - size_t(s.nKeys)]);
        }
        if (rc != SQLITE_DONE) return false;
    }
    std::vector<std::vector<int64_t>> got(parts);
    std::vector<KeyPool> pools(parts);
    const bool read = RunAll(runs, [&](size_t i) {
        if (i > 0) bounds.Bind(runs[i]->st, 1, i);
        if (i + 1 < parts) bounds.Bind(runs[i]->st, 2, i + 1);
        return StepKeys(runs[i]->st, s, got[i], pools[i]);
    });
    if (!read) return false;
    // The runs' values join the record set's pool, each run's searched on a
    // thread of its own, and its keys take the numbers they have there.
    s.Pool().AbsorbAll(pools, [&](size_t i, const KeyPool::Moved& moved) {
        for (int64_t& k : got[i]) k = moved(k);
    });
    size_t total = nulls.size();
    for (const auto& g : got) total += g.size();
    keys = std::move(nulls);
    keys.reserve(total);
    for (size_t i = 0; i < parts; ++i) {
        keys.insert(keys.end(), got[i].begin(), got[i].end());
        std::vector<int64_t>().swap(got[i]);
    }
    return true;
}

}  // namespace

bool Recordset::ReadAllKeys(const std::vector<std::shared_ptr<Database>>& helpers) {
    Cursor& c = CursorOf(impl_);
    Source& s = *c.src;
    if (!Shareable(s)) return false;
    if (s.streamDone) return true;
    const std::string keyCols = ", " + s.KeyColumnNames();
    std::vector<int64_t> keys;
    if (!s.sel.orderBy.empty()) {
        // A key order that the plan walks without a sort is the order of the
        // statement without it, which is read in parts. Any other order is a
        // sort, whose cost is the whole: the stream's own walk adds little to it.
        if (s.sel.keyOrder && s.sel.limit.empty()) {
            std::vector<std::string> plan = QueryPlan(c.core->db, s.streamSql);
            // A key that is not the rowid leaves SQLite a sort of the later
            // tables' keys among rows of one first key; each first key met
            // once (the runs refuse it otherwise), that sort orders nothing.
            if (!s.keyTables[0].keyIsRowid)
                plan.erase(std::remove(plan.begin(), plan.end(), "USE TEMP B-TREE FOR RIGHT PART OF ORDER BY"), plan.end());
            const std::string unordered = BuildSelect(s.sel, &s, false, {}, s.keysOnly);
            const std::string all = "SELECT dao_keys(?1" + keyCols + ") FROM (" + unordered + ")";
            if (QueryPlan(c.core->db, unordered) == plan && QueryPlan(c.core->db, all) == plan &&
                ReadInParts(c, plan, all, helpers, keys, true))
                return s.TakeAllKeys(keys);
            keys.clear();
            if (ReadInKeyRuns(c, helpers, keys)) return s.TakeAllKeys(keys);
        }
        s.FinishStream();
        return true;
    }
    // The rows must come in the stream's order: the query has to run as the stream runs.
    const std::vector<std::string> plan = QueryPlan(c.core->db, s.streamSql);
    const std::string all = "SELECT dao_keys(?1" + keyCols + ") FROM (" + s.streamSql + ")";
    if (QueryPlan(c.core->db, all) != plan) return false;
    if (!ReadInParts(c, plan, all, helpers, keys, false)) {
        keys.clear();
        Prepared one(c.core->db, all);
        if (!one.st || !CollectKeys(one.st, keys, &s.Pool(), s, 0, 0)) return false;
    }
    return s.TakeAllKeys(keys);
}

bool Recordset::TakeKeys(Recordset& from) {
    Cursor& c = CursorOf(impl_);
    Cursor& o = CursorOf(from.impl_);
    Source& s = *c.src;
    Source& f = *o.src;
    if (&s == &f || !Shareable(s) || !Shareable(f) || s.streamDone || !f.streamDone) return false;
    if (s.streamSql != f.streamSql || s.nKeys != f.nKeys || !SameFiles(c.core->db, o.core->db, s)) return false;
    // The rows known here stay as they are; the others come from the list.
    if (f.deletedCount || !f.addedSet.empty()) return false;
    // Rows named by their rowids in one numbering of a file and in another are not one list.
    const auto oneNumbering = [&] {
        return std::equal(s.rowidFiles.begin(), s.rowidFiles.end(), f.rowidFiles.begin(), f.rowidFiles.end(),
                          [](const auto& a, const auto& b) { return a.schema == b.schema && a.schemaVersion == b.schemaVersion; });
    };
    if (!oneNumbering()) {
        // Another program renumbered a file since the rows here were read:
        // found again in the numbering the list was read in, they are one
        // list with it. Rows that cannot be found again are refused by the
        // next read here, as they would have been.
        try {
            s.CheckRowids(nullptr, true);
        } catch (const DaoError&) {
            return false;
        }
        if (!oneNumbering()) return false;
    }
    // Rows of a Null key field whose rest of the key named them alone where
    // they were read: numbers of the pool the keys end in.
    const auto renumbered = [](const std::unordered_set<int64_t>& named, KeyPool& into, const KeyPool& from) {
        std::unordered_set<int64_t> now;
        for (int64_t id : named) now.insert(into.Id(from, id));
        return now;
    };
    if (f.pool && !s.pool) {
        s.pool = f.pool;
    } else if (f.pool && s.pool != f.pool && s.pool.use_count() == 1 && s.addedSet.empty() &&
               s.pool->Size() < f.pool->Size()) {
        // Keys that are not integers are numbered by each pool its own way:
        // the few known here (a page) take the numbers of the whole list's.
        for (int64_t& k : s.keys)
            if (KeyPool::Pooled(k)) k = f.pool->Id(*s.pool, k);
        s.restNamed = renumbered(s.restNamed, *f.pool, *s.pool);
        s.keyPos.clear();
        s.keyPosBuilt = 0;
        s.monotonic = false;  // the last key read is numbered otherwise now
        s.pool = f.pool;
    } else if (f.pool && s.pool != f.pool) {
        for (int64_t& k : f.keys)
            if (KeyPool::Pooled(k)) k = s.pool->Id(*f.pool, k);
        f.restNamed = renumbered(f.restNamed, *s.pool, *f.pool);
        f.pool = s.pool;
    }
    s.restNamed.insert(f.restNamed.begin(), f.restNamed.end());
    if (!s.TakeAllKeys(f.keys)) return false;
    from.Close();
    return true;
}

}  // namespace dao
