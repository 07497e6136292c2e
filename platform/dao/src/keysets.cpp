// A record set's whole key set read at once: on several connections in runs
// of the outer table's key, each on a thread of its own, when the plan walks
// the table in that key's order; and taken by another record set of the same
// statement (the grid's count, read aside, then taken by the grid's own).
#include <algorithm>
#include <cstring>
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
        Prepared range(db, "SELECT min(" + t.keyColumns[0].name + "), max(" + t.keyColumns[0].name + ") FROM " + QuoteIdent(t.schema) + "." +
                               QuoteIdent(t.table));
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
    for (size_t i = 0; i + 1 < parts; ++i) {
        const std::shared_ptr<Core>& hc = helpers[i]->impl()->core;
        try {
            helpers[i]->OpenRecordset(s.name, RecordsetType::Dynaset, dbReadOnly);  // attaches the same links
        } catch (const DaoError&) {
            return false;
        }
        if (!SameFiles(db, hc->db, s)) return false;
        // Read through the page cache: mapped pages of every helper would count against the process.
        sqlite3_exec(hc->db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
        runs.push_back(std::make_unique<Prepared>(hc->db, part));
        if (!runs.back()->st) return false;
    }
    runs.push_back(std::make_unique<Prepared>(db, part));
    if (!runs.back()->st) return false;
    std::vector<std::vector<int64_t>> got(parts);
    std::vector<char> ok(parts, 0);
    const auto bound = [&](size_t i) { return int64_t(lo + span * __int128(i) / __int128(parts)); };
    // Room for a row per key of the run: rowids are close together; other
    // keys may be far apart, so their room is bounded and grows as rows come.
    const auto room = [&](size_t from, size_t to) {
        const __int128 keysIn = span * __int128(to) / __int128(parts) - span * __int128(from) / __int128(parts);
        return size_t(t.keyIsRowid ? keysIn : std::min<__int128>(keysIn, __int128(1) << 20));
    };
    std::vector<std::thread> threads;
    for (size_t i = 0; i < parts; ++i) {
        auto run = [&, i] {
            try {
                // A join that meets a row twice is refused anyway; the first
                // run's list takes the others.
                got[i].reserve(room(i, i ? i + 1 : parts) * size_t(s.nKeys));
                const int64_t last = i + 1 == parts ? hi : bound(i + 1) - 1;
                ok[i] = CollectKeys(runs[i]->st, got[i], nullptr, s, bound(i), last) && SortByKey(got[i], s.nKeys, k);
            } catch (const std::bad_alloc&) {
                ok[i] = 0;
            }
        };
        if (i + 1 < parts) threads.emplace_back(run);
        else run();
    }
    for (auto& th : threads) th.join();
    for (char o : ok)
        if (!o) return false;
    keys = std::move(got[0]);
    for (size_t i = 1; i < parts; ++i) {
        keys.insert(keys.end(), got[i].begin(), got[i].end());
        std::vector<int64_t>().swap(got[i]);
    }
    // A view of a few of the table's rows keeps no room for all of them.
    if (keys.capacity() > 2 * keys.size()) keys.shrink_to_fit();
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
    if (f.pool && !s.pool) {
        s.pool = f.pool;
    } else if (f.pool && s.pool != f.pool) {
        // Keys that are not integers are numbered by each pool its own way.
        for (int64_t& k : f.keys)
            if (KeyPool::Pooled(k)) k = s.pool->Id(*f.pool, k);
        f.pool = s.pool;
    }
    if (!s.TakeAllKeys(f.keys)) return false;
    from.Close();
    return true;
}

}  // namespace dao
