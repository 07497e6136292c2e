// The record set's bodies: the stream of a source's rows and keys, read on,
// suspended and resumed; and a cursor's movement, editing and find on it.
#include "cursor.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace dao::detail {

namespace {

uint64_t HashKey(const int64_t* k, int n) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < n; ++i) {
        h ^= static_cast<uint64_t>(k[i]);
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

// The values of a row's first n columns as the statement gives them, mixed into h in order.
uint64_t HashRow(sqlite3_stmt* st, int n, uint64_t h) {
    const auto mix = [&h](uint64_t x) {
        h = (h ^ x) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
    };
    for (int i = 0; i < n; ++i) {
        sqlite3_value* v = sqlite3_column_value(st, i);
        const int type = sqlite3_value_type(v);
        mix(uint64_t(type));
        if (type == SQLITE_INTEGER) {
            mix(uint64_t(sqlite3_value_int64(v)));
        } else if (type == SQLITE_FLOAT) {
            const double d = sqlite3_value_double(v);
            uint64_t x;
            std::memcpy(&x, &d, sizeof x);
            mix(x);
        } else if (type != SQLITE_NULL) {
            const auto* p = static_cast<const unsigned char*>(type == SQLITE_TEXT ? sqlite3_value_text(v) : sqlite3_value_blob(v));
            const size_t len = size_t(sqlite3_value_bytes(v));
            mix(len);
            size_t k = 0;
            for (uint64_t x; k + 8 <= len; k += 8) std::memcpy(&x, p + k, 8), mix(x);
            uint64_t tail = 0;
            if (k < len) std::memcpy(&tail, p + k, len - k);
            mix(tail);
        }
    }
    return h;
}

}  // namespace

Source::~Source() {
    if (core) core->sources.erase(this);
    if (fromStart && fromStart != stream) sqlite3_finalize(fromStart);
    if (stream) sqlite3_finalize(stream);
    ForgetLastRow();
    for (auto& r : rows)
        for (auto* v : r) sqlite3_value_free(v);
}

void Source::ForgetLastRow() {
    for (auto* v : lastRow) sqlite3_value_free(v);
    lastRow.clear();
}

void Source::KeepLastRow(sqlite3_stmt* st) {
    ForgetLastRow();
    std::vector<int> at;
    for (int i = 0; i < orderCols; ++i) at.push_back(orderAt.empty() ? keyBase + keyWidth + i : orderAt[size_t(i)]);
    for (int k : KeyTermColumns()) at.push_back(keyBase + k);
    // A row read ahead is read from the statement that yields it.
    if (!st && ahead.Rebind()) st = ahead.Row();
    if (!st) return;  // out of memory: the stream runs from its start
    for (int c : at) lastRow.push_back(sqlite3_value_dup(sqlite3_column_value(st, c)));
    if (std::find(lastRow.begin(), lastRow.end(), nullptr) != lastRow.end())
        ForgetLastRow();  // out of memory: the stream runs from its start
}

void Source::Suspend(bool readAhead) {
    if (ahead.Held()) {
        // The rows read ahead hold no read of the files; they are checked
        // against the files again when taken up.
        if (!suspended) ahead.Pause();
        suspended = true;
        streamPos = kNone;
        return;
    }
    if (stream && !streamDone && !suspended) {
        if (onRow && orderCols > 0) KeepLastRow(stream);
        if (readAhead && onRow && ReadAheadPays()) ahead.Keep(core->db, stream, DataVersions());
        onRow = false;
        sqlite3_reset(stream);
        suspended = true;
        pendingRow = false;
        streamPos = kNone;
    }
}

bool Source::ReadAheadPays() {
    // Taken up by its last row's values (ResumeForward), not by count.
    if (!forwardOnly || keyed || materialized || countable || lastRow.empty()) return false;
    if (aheadCheckedSql != streamSql) {
        aheadCheckedSql = streamSql;
        aheadPays = false;
        // A file the connection may write could change under the rows kept
        // without its data version telling.
        DataVersions();
        for (const std::string& schema : readSchemas)
            if (sqlite3_db_readonly(core->db, schema.c_str()) != 1) return false;
        for (const std::string& step : QueryPlan(core->db, ResumeSql(*this)))
            if (step == "USE TEMP B-TREE FOR ORDER BY") aheadPays = true;
    }
    return aheadPays;
}

void Source::ReleaseReadAhead() {
    // Taken up from the row it stands on, as after another program's change.
    if (ahead.Held()) KeepLastRow(nullptr);
    ahead.Release();
}

bool Source::ServeAhead() {
    if (DataVersions() == ahead.Versions()) {
        if (!ahead.Rebind()) RaiseSqlite(core->db, ahead.Error(), name);
        streamPos = known - 1;
        return true;
    }
    // Another program wrote the files: go on from the current row as they are now.
    KeepLastRow(nullptr);
    ahead.Drop();
    return false;
}

void Source::Resume() {
    sqlite3_reset(stream);
    suspended = false;
    // Checked in the snapshot of the stream's first step: rows known by
    // their rowid alone cannot be told from those it yields when renumbered.
    const auto rowidsHold = [this] {
        suspended = true;
        CheckRowids(stream);
        suspended = false;
    };
    streamStartWriteGen = core->writeGen;
    if (ahead.Held() && ServeAhead()) return;
    if (forwardOnly && !lastRow.empty() &&
        std::none_of(keyTerms.begin(), keyTerms.end(),
                     [&](int t) { return sqlite3_value_type(lastRow[size_t(t)]) == SQLITE_NULL; }))
        return ResumeForward();
    if (!keyed || forwardOnly) return ResumeByCount();
    // Rows are known by their keys: none is passed over by counting, since
    // the file may have changed meanwhile (rows gone, or added before).
    if (!lastRow.empty() && ResumeAfterLastRow()) {
        // The first row is read here, so that the order is checked in the
        // snapshot the stream reads.
        const int rc = sqlite3_step(stream);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            sqlite3_reset(stream);
            suspended = true;
            RaiseSqlite(core->db, rc, name);
        }
        rowidsHold();
        if (!IndexOrderHolds()) return ResumeByComparison();
        if (rc == SQLITE_ROW) pendingRow = true;
        else FinishedStream();
        return;
    }
    if (fromStart && stream != fromStart) {
        sqlite3_finalize(stream);
        stream = fromStart;
    }
    // The stream runs from its start: the rows known pass while they come
    // in the order they were read; from the first that differs, by key.
    for (size_t i = 0; i < known; ++i) {
        const int rc = Step(i == 0);
        if (i == 0 && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
            rowidsHold();
            if (!IndexOrderHolds()) return ResumeByComparison();
        }
        if (rc != SQLITE_ROW) {
            sqlite3_reset(stream);
            if (rc != SQLITE_DONE) {
                suspended = true;
                RaiseSqlite(core->db, rc, name);
            }
            streamDone = true;
            return;
        }
        if (!StreamKeyIs(KeyAt(i))) {
            pendingRow = byKeys = true;
            return;
        }
    }
    onRow = known > 0;
}

void Source::ResumeByComparison() {
    sqlite3_reset(stream);
    pendingRow = false;
    OrderByComparison();
    Resume();
}

void Source::FinishedStream() {
    sqlite3_reset(stream);
    streamDone = true;
    streamPos = kNone;
    onRow = false;
}

bool Source::ResumeAfterLastRow() {
    const std::string sql = ResumeSql(*this);
    sqlite3_stmt* st = nullptr;
    if (sql.empty() || sqlite3_prepare_v2(core->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    for (size_t i = 0; i < lastRow.size(); ++i)
        if (sqlite3_value_type(lastRow[i]) != SQLITE_NULL) sqlite3_bind_value(st, int(i + 1), lastRow[i]);
    if (!fromStart) fromStart = stream;
    else if (stream != fromStart) sqlite3_finalize(stream);
    stream = st;
    // Rows whose sort values changed since they were read may come again.
    byKeys = true;
    return true;
}

void Source::ResumeByCount() {
    // Counted from the start of the stream as made, not of one that went on after a row.
    if (fromStart && stream != fromStart) {
        sqlite3_finalize(stream);
        stream = fromStart;
    }
    const bool checked = !dataVersions.empty() && streamProduced > 0;
    uint64_t counted = 0;
    bool ended = false;
    for (size_t i = 0; i < streamProduced && !ended; ++i) {
        const int rc = Step(i == 0);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            // A step that failed (the file busy, damaged, out of memory) is no end of the rows.
            sqlite3_reset(stream);
            suspended = true;
            RaiseSqlite(core->db, rc, name);
        }
        ended = rc == SQLITE_DONE;
        if (checked && countable && !ended) counted = HashRow(stream, nCols, counted);
    }
    // Counted rows are the same rows when no other program changed the files
    // meanwhile, or when it changed none of those counted (a stream that hashed
    // them): a row gone or added before the place, or one changed there, would
    // move it.
    if (checked) {
        const std::vector<unsigned> now = DataVersions();
        if (now != dataVersions && (!countable || ended || counted != producedHash)) {
            sqlite3_reset(stream);
            suspended = true;
            RaiseWithDetail(3197, "", "Another program changed the rows of '" + name +
                                          "' while they were read in an order that cannot be taken up again; "
                                          "read them again from the start.");
        }
        dataVersions = now;
    }
    if (ended) {
        streamDone = true;
        sqlite3_reset(stream);
        return;
    }
    if (forwardOnly && streamProduced > 0) streamPos = known - 1;
}

void Source::ResumeForward() {
    if (!ResumeAfterLastRow()) {
        suspended = true;
        RaiseWithDetail(3197, "", "The rows of '" + name + "' cannot be taken up again after the last one read.");
    }
    const int rc = sqlite3_step(stream);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        sqlite3_reset(stream);
        suspended = true;
        RaiseSqlite(core->db, rc, name);
    }
    if (!IndexOrderHolds()) {
        sqlite3_reset(stream);
        OrderByComparison();
        return ResumeForward();
    }
    // Rows it produced named by a rowid that another program's VACUUM or
    // refill gave anew cannot be told from those it would read on.
    if (producedByRowid && SchemaVersions() != schemaVersions) {
        sqlite3_reset(stream);
        suspended = true;
        RaiseRenumbered();
    }
    // The row it stood on, not given yet, moved or gone: should it come
    // again ahead, it is read there.
    const bool back = rc == SQLITE_ROW && OnLastRow();
    if (!back) ForgetCurrentSeen();
    // Asked once the stream reads: the versions of the snapshot it reads.
    NoteChangeSinceLastRead();
    if (rc == SQLITE_DONE) return FinishedStream();
    onRow = back;
    pendingRow = !onRow;  // the current row is gone: the one after it comes next
    streamPos = onRow ? known - 1 : kNone;
}

uint64_t Source::KeyTermsHash() const {
    // A key that may be Null names its row where it is not Null: the rowid
    // that tells rows of Null key apart names the others.
    sqlite3_stmt* row = RowStatement();
    const auto value = [&](int t) { return sqlite3_column_value(row, orderAt[size_t(t)]); };
    uint64_t h = 0;
    // Each term hashed apart: a row named by rowid 5 is not the row of key 5.
    const auto mix = [&](int t) {
        h = (h ^ (uint64_t(t) + 1)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ KeyPool::Hash(value(t), termFolds[size_t(t)])) * 0x9E3779B97F4A7C15ull;
    };
    for (int t : keyTerms) {
        const auto tie = std::find_if(nullTies.begin(), nullTies.end(), [&](const NullTie& n) { return n.rowid == t; });
        if (tie != nullTies.end() &&
            std::none_of(tie->keys.begin(), tie->keys.end(), [&](int k) { return sqlite3_value_type(value(k)) == SQLITE_NULL; }))
            std::for_each(tie->keys.begin(), tie->keys.end(), mix);
        else
            mix(t);
    }
    return h;
}

void Source::NoteRowidNamed() {
    if (producedByRowid || schemaVersions.empty()) return;
    sqlite3_stmt* row = RowStatement();
    producedByRowid = rowidOnly || std::any_of(nullTies.begin(), nullTies.end(), [&](const NullTie& tie) {
                          return std::any_of(tie.keys.begin(), tie.keys.end(), [&](int k) {
                              return sqlite3_column_type(row, orderAt[size_t(k)]) == SQLITE_NULL;
                          });
                      });
}

bool Source::ProduceForward() {
    if (SeenBefore()) return false;
    NoteRowidNamed();
    onRow = true;
    if (countable) producedHash = HashRow(RowStatement(), nCols, producedHash);
    return true;
}

bool Source::SeenBefore() {
    if (!rowsMove) return false;
    // A row another program moved past the place comes again.
    const uint64_t h = KeyTermsHash();
    if (skipSeen && std::binary_search(seen.begin(), seen.begin() + std::ptrdiff_t(seenSorted), h)) return true;
    seen.push_back(h);
    currentSeen = h;
    return false;
}

void Source::ForgetCurrentSeen() {
    if (!currentSeen) return;
    const uint64_t h = *currentSeen;
    currentSeen.reset();
    if (seenSorted < seen.size() && seen.back() == h) {
        seen.pop_back();
        return;
    }
    const auto sorted = seen.begin() + std::ptrdiff_t(seenSorted);
    const auto at = std::lower_bound(seen.begin(), sorted, h);
    if (at != sorted && *at == h) seen.erase(at), --seenSorted;
}

void Source::NoteChangeSinceLastRead() {
    if (!rowsMove || seen.empty()) return;
    const std::vector<unsigned> now = DataVersions();
    if (now == dataVersions && !dataVersions.empty()) return;
    dataVersions = now;
    std::sort(seen.begin() + std::ptrdiff_t(seenSorted), seen.end());
    std::inplace_merge(seen.begin(), seen.begin() + std::ptrdiff_t(seenSorted), seen.end());
    seenSorted = seen.size();
    skipSeen = true;
}

bool Source::OnLastRow() const {
    std::vector<bool> unused(lastRow.size(), false);
    for (const NullTie& tie : nullTies) unused[size_t(tie.rowid)] = TieUnused(tie);
    for (size_t i = 0; i < lastRow.size(); ++i) {
        if (unused[i]) continue;
        sqlite3_value* now = sqlite3_column_value(stream, orderAt[i]);
        const int type = sqlite3_value_type(lastRow[i]);
        if (sqlite3_value_type(now) != type) return false;
        switch (type) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER:
            if (sqlite3_value_int64(now) != sqlite3_value_int64(lastRow[i])) return false;
            break;
        case SQLITE_FLOAT:
            if (sqlite3_value_double(now) != sqlite3_value_double(lastRow[i])) return false;
            break;
        default: {
            const void* a = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(now)) : sqlite3_value_blob(now);
            const int na = sqlite3_value_bytes(now);
            const void* b = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(lastRow[i]))
                                                : sqlite3_value_blob(lastRow[i]);
            if (na != sqlite3_value_bytes(lastRow[i]) || (na > 0 && std::memcmp(a, b, size_t(na)) != 0)) return false;
        }
        }
    }
    return true;
}

std::vector<unsigned> Source::DataVersions() {
    // The files the statement reads, as SQLite's program for it opens them
    // (one Transaction instruction a file), found once.
    if (readSchemas.empty()) {
        sqlite3_stmt* ex = nullptr;
        if (sqlite3_prepare_v2(core->db, ("EXPLAIN " + streamSql).c_str(), -1, &ex, nullptr) == SQLITE_OK)
            while (sqlite3_step(ex) == SQLITE_ROW) {
                const unsigned char* op = sqlite3_column_text(ex, 1);
                const char* schema = sqlite3_db_name(core->db, sqlite3_column_int(ex, 2));
                if (op && std::strcmp(reinterpret_cast<const char*>(op), "Transaction") == 0 && schema &&
                    std::find(readSchemas.begin(), readSchemas.end(), schema) == readSchemas.end())
                    readSchemas.emplace_back(schema);
            }
        sqlite3_finalize(ex);
        for (int i = 0; readSchemas.empty() && sqlite3_db_name(core->db, i); ++i)
            readSchemas.emplace_back(sqlite3_db_name(core->db, i));
    }
    // data_version changes with the commits of other connections only: the
    // loop's own commits leave it as it was.
    std::vector<unsigned> versions;
    for (const std::string& schema : readSchemas) {
        sqlite3_stmt* st = nullptr;
        unsigned v = 0;
        if (sqlite3_prepare_v2(core->db, ("PRAGMA " + QuoteIdent(schema) + ".data_version").c_str(), -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = unsigned(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        versions.push_back(v);
    }
    return versions;
}

namespace {

int SchemaVersion(Core& core, const std::string& schema) {
    sqlite3_stmt* st = core.Cached("PRAGMA " + QuoteIdent(schema) + ".schema_version");
    const int rc = sqlite3_step(st);
    const int version = sqlite3_column_int(st, 0);
    sqlite3_reset(st);
    if (rc != SQLITE_ROW) RaiseSqlite(core.db, rc);
    return version;
}

// The pager's count of the file's changes (ours and other connections'),
// as of the last read begun: no statement.
unsigned FileVersion(sqlite3* db, const std::string& schema) {
    unsigned version = 0;
    sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

}  // namespace

void Source::NoteRowidFiles() {
    rowidFiles.clear();
    for (size_t t = 0; t < keyTables.size(); ++t) {
        bool byRowid = keyTables[t].rowidNamed;
        for (int k = firstOf[t]; k < firstOf[t + 1]; ++k) byRowid = byRowid || nullAt[size_t(k)];
        const std::string schema = keyTables[t].schema.empty() ? "main" : keyTables[t].schema;
        if (!byRowid || std::any_of(rowidFiles.begin(), rowidFiles.end(), [&](const RowidFile& f) { return f.schema == schema; }))
            continue;
        // Taken before the rows are read: a change between the two is then refused, not missed.
        const int version = SchemaVersion(*core, schema);
        rowidFiles.push_back({schema, version, FileVersion(core->db, schema)});
    }
}

bool Source::HoldsRowidNamed() const {
    if (pool && pool->NullsAt()) return true;
    return known > 0 && std::any_of(keyTables.begin(), keyTables.end(), [](const TableRef& t) { return t.rowidNamed; });
}

void Source::RaiseRenumbered() const {
    RaiseWithDetail(3197, "", "Another program changed the rows of '" + name +
                                  "' while they were read, and gave new rowids to rows that no key names; "
                                  "read them again from the start.");
}

std::vector<int> Source::SchemaVersions() {
    std::vector<int> versions;
    for (const std::string& schema : readSchemas) versions.push_back(SchemaVersion(*core, schema));
    return versions;
}

bool Source::CheckRowids(sqlite3_stmt* reading, bool fresh) {
    bool again = false;
    for (RowidFile& f : rowidFiles) {
        if (!renumbered) {
            int version = fresh ? SchemaVersion(*core, f.schema) : -1;  // begins a read: the data version is current
            const unsigned data = FileVersion(core->db, f.schema);
            if (data == f.dataVersion) continue;
            f.dataVersion = data;
            if (version < 0) version = SchemaVersion(*core, f.schema);
            if (version == f.schemaVersion) continue;
            // Renumbered before a row was known by its rowid: those read from now on are of the new numbering.
            if (!HoldsRowidNamed() || FindAgain(f)) {
                again = again || HoldsRowidNamed();
                f.schemaVersion = version;
                continue;
            }
            renumbered = true;
        }
        if (reading) sqlite3_reset(reading);
        RaiseRenumbered();
    }
    return again;
}

int Source::RowsOfRest(const int64_t* k, int64_t* id, int64_t* rowid) {
    *id = 0;
    const int n = KeysOf(0);
    std::string where;
    for (int i = 0; i < n; ++i) {
        const bool null = KeyPool::Pooled(k[i]) && pool->IsNullAt(k[i], rowid);
        if (null) *id = k[i];
        where += (i ? " AND " : "") + keyTables[0].keyColumns[size_t(i)].name +
                 (null ? " IS NULL" : " = ?" + std::to_string(i + 1) + Compared(i));
    }
    if (!*id) return -1;
    const TableRef& t = keyTables[0];
    sqlite3_stmt* st = core->Cached("SELECT " + t.rowid + " FROM " + QuoteIdent(t.schema) + "." + QuoteIdent(t.table) +
                                    " WHERE " + where + " LIMIT 2");
    for (int i = 0; i < n; ++i)
        if (k[i] == *id) continue;
        else if (KeyPool::Pooled(k[i])) pool->Bind(st, i + 1, k[i]);
        else sqlite3_bind_int64(st, i + 1, k[i]);
    int rows = 0, rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) *rowid = sqlite3_column_int64(st, 0), ++rows;
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) RaiseSqlite(core->db, rc, name);
    return rows;
}

void Source::NoteRest(const int64_t* k) {
    // A key of one field has no rest: two rows of Null key met are two rows it never told apart.
    if (!pool || !pool->NullsAt() || rowidFiles.empty() || (KeysOf(0) == 1 && pool->NullsAt() > 1)) return;
    int64_t id, rowid;
    if (RowsOfRest(k, &id, &rowid) == 1) restNamed.insert(id);
}

bool Source::FindAgain(const RowidFile& f) {
    const auto fileOf = [](const TableRef& t) { return t.schema.empty() ? std::string("main") : t.schema; };
    for (const TableRef& t : keyTables)
        if (t.rowidNamed && fileOf(t) == f.schema) return false;  // nothing but the rowid names its rows
    const TableRef& t = keyTables[0];
    if (fileOf(t) != f.schema || !pool || !pool->NullsAt()) return true;
    if (pool.use_count() != 1) return false;
    const int n = KeysOf(0);
    std::set<std::vector<int64_t>> rests;
    std::unordered_map<int64_t, int64_t> to;
    std::unordered_set<int64_t> met;
    for (size_t p = 0; p < known; ++p) {
        const int64_t* k = KeyAt(p);
        int64_t id, rowid;
        const int rows = RowsOfRest(k, &id, &rowid);
        if (rows < 0 || !met.insert(id).second) continue;
        // Its rest named it alone when it was read, and names one row now (or none: it is gone).
        std::vector<int64_t> rest(k, k + n);
        std::replace(rest.begin(), rest.end(), id, kNullKey);
        if (!restNamed.count(id) || rows > 1 || !rests.insert(rest).second) return false;
        if (rows == 1) to[id] = rowid;
    }
    // Those gone, and any other Null key met, take rowids SQLite gives no row of its own.
    int64_t spare = -1;
    {
        sqlite3_stmt* st = core->Cached("SELECT min(" + t.rowid + ") FROM " + QuoteIdent(t.schema) + "." + QuoteIdent(t.table));
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) spare = std::min<int64_t>(sqlite3_column_int64(st, 0), 0) - 1;
        sqlite3_reset(st);
        if (rc != SQLITE_ROW) RaiseSqlite(core->db, rc, name);
    }
    pool->MoveNullsAt([&](int64_t id, int64_t) {
        const auto found = to.find(id);
        return found != to.end() ? found->second : spare--;
    });
    return true;
}

bool Source::StreamKeyIs(const int64_t* k) {
    for (int i = 0; i < nKeys; ++i)
        if (KeyOf(stream, keyBase, i) != k[i]) return false;
    return true;
}

void Source::BuildKeyPos() {
    for (; keyPosBuilt < known; ++keyPosBuilt) keyPos.emplace(HashKey(KeyAt(keyPosBuilt), nKeys), keyPosBuilt);
}

size_t Source::FindKnown(const int64_t* k) {
    // A rowid may be known twice: at the place of a row this record set
    // deleted, and at that of a row SQLite gave it to since. The live one first.
    size_t gone = kNone;
    if (sortedKey >= 0) {
        const int64_t v = k[sortedKey];
        size_t lo = 0, hi = sortedCount;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (KeyAt(mid)[sortedKey] < v) lo = mid + 1;
            else hi = mid;
        }
        if (lo < sortedCount && std::memcmp(KeyAt(lo), k, sizeof(int64_t) * size_t(nKeys)) == 0) {
            if (!deleted[lo]) return lo;
            gone = lo;
        }
        keyPosBuilt = std::max(keyPosBuilt, sortedCount);
    }
    BuildKeyPos();
    auto range = keyPos.equal_range(HashKey(k, nKeys));
    for (auto it = range.first; it != range.second; ++it)
        if (std::memcmp(KeyAt(it->second), k, sizeof(int64_t) * size_t(nKeys)) == 0) {
            if (!deleted[it->second]) return it->second;
            gone = it->second;
        }
    return gone;
}

bool Source::Knows(const int64_t* k) {
    const size_t p = FindKnown(k);
    return p != kNone && !(deleted[p] && RowidNamed(k));
}

int Source::Step(bool fresh) {
    // The sort of a large result runs on several threads; the count is
    // read when the sort starts, on the first step.
    if (!parallelSort || !fresh) return sqlite3_step(stream);
    const int was = sqlite3_limit(core->db, SQLITE_LIMIT_WORKER_THREADS, kSortThreads);
    const int rc = sqlite3_step(stream);
    sqlite3_limit(core->db, SQLITE_LIMIT_WORKER_THREADS, was);
    return rc;
}

bool Source::ReadHead() {
    const size_t n = headRows;
    headRows = 0;
    std::vector<int64_t> got;
    for (const std::string* sql : {&headSql, &headWholeSql}) {
        if (sql->empty()) continue;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(core->db, sql->c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return false;
        }
        got.clear();
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int i = 0; i < nKeys; ++i) got.push_back(KeyOf(st, headKeyBase, i));
            NoteRest(&got[got.size() - size_t(nKeys)]);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return false;
        if (got.size() == n * size_t(nKeys)) break;
    }
    const size_t rows = got.size() / size_t(nKeys);
    for (size_t r = 0; r < rows && nKeys == 1; ++r) {
        if (got[r] <= lastStreamKey) monotonic = false;
        lastStreamKey = std::max(lastStreamKey, got[r]);
    }
    keys = std::move(got);
    deleted.assign(rows, 0);
    known = streamProduced = rows;
    ++streamGen;
    streamPos = kNone;
    streamStartWriteGen = core->writeGen;
    if (rows < n) streamDone = true;
    else suspended = true;
    return true;
}

bool Source::StepStream() {
    if (headRows && known == 0 && streamProduced == 0 && !suspended && !streamDone && stream && ReadHead())
        return known > 0;
    if (streamDone || !stream) return false;
    if (suspended) {
        Resume();
        if (streamDone) return false;
    }
    if (ahead.Held()) {
        while (ahead.Next()) {
            if (!ahead.Rebind()) RaiseSqlite(core->db, ahead.Error(), name);
            ++streamProduced;
            ++streamGen;
            if (!ProduceForward()) continue;
            deleted.push_back(0);
            streamPos = known++;
            return true;
        }
        // Used up: the stream goes on after the last row kept.
        const bool end = ahead.EndMet();
        if (!end) KeepLastRow(nullptr);
        ahead.Drop();
        if (end) {
            FinishedStream();
            return false;
        }
        suspended = true;
        Resume();
        if (streamDone) return false;
    }
    for (;;) {
        const int rc = pendingRow ? SQLITE_ROW : Step(streamProduced == 0);
        pendingRow = false;
        if (rc == SQLITE_DONE) {
            streamDone = true;
            streamPos = kNone;
            sqlite3_reset(stream);
            return false;
        }
        if (rc != SQLITE_ROW) {
            sqlite3_reset(stream);
            suspended = true;
            onRow = false;
            ForgetLastRow();  // rows came after it: the stream runs from its start
            RaiseSqlite(core->db, rc, name);
        }
        ++streamProduced;
        ++streamGen;
        if (keyed) {
            int64_t k[8];
            for (int i = 0; i < nKeys; ++i) k[i] = KeyOf(stream, keyBase, i);
            // A row may come round again when it was changed or added while
            // the stream ran, or when the stream ran again after a suspension.
            bool check;
            if (nKeys == 1 && monotonic && k[0] > lastStreamKey) check = addedSet.count(k[0]) != 0;
            else check = byKeys || core->writeGen != streamStartWriteGen || !addedSet.empty();
            if (nKeys == 1) {
                if (k[0] <= lastStreamKey) monotonic = false;
                lastStreamKey = std::max(lastStreamKey, k[0]);
            }
            if (check && Knows(k)) continue;
            onRow = true;
            keys.insert(keys.end(), k, k + nKeys);
            NoteRest(k);
        } else if (materialized) {
            std::vector<sqlite3_value*> row(static_cast<size_t>(nCols));
            for (int i = 0; i < nCols; ++i) row[size_t(i)] = sqlite3_value_dup(sqlite3_column_value(stream, i));
            rows.push_back(std::move(row));
        } else if (!ProduceForward()) {
            continue;
        }
        deleted.push_back(0);
        streamPos = known++;
        return true;
    }
}

void Source::FinishStream() {
    while (StepStream()) {
    }
}

bool Source::TakeAllKeys(std::vector<int64_t>& all) {
    const size_t n = known * size_t(nKeys);
    if (all.size() < n || (n && std::memcmp(keys.data(), all.data(), n * sizeof(int64_t)) != 0)) {
        std::vector<int64_t> merged(keys.begin(), keys.begin() + std::ptrdiff_t(n));
        merged.reserve(std::max(all.size(), n));
        for (size_t i = 0; i < all.size(); i += size_t(nKeys))
            if (!Knows(&all[i])) merged.insert(merged.end(), &all[i], &all[i] + nKeys);
        all.swap(merged);
    }
    const size_t was = known;
    known = all.size() / size_t(nKeys);
    keys = std::move(all);
    all.clear();
    for (int c = 0; c < nKeys && sortedKey < 0; ++c) {
        bool rising = true;
        for (size_t i = 1; i < known && rising; ++i) rising = KeyAt(i - 1)[c] < KeyAt(i)[c];
        if (rising) sortedKey = c, sortedCount = known;
    }
    deleted.resize(was);
    deleted.resize(known, 0);
    streamProduced = known;
    if (stream) sqlite3_reset(stream);
    streamDone = true;
    suspended = pendingRow = false;
    streamPos = kNone;
    ++streamGen;
    return true;
}

size_t Source::PositionOf(const int64_t* k) {
    size_t p = FindKnown(k);
    for (size_t from = known; p == kNone && StepStream(); from = known)
        for (size_t i = from; i < known && p == kNone; ++i)
            if (std::memcmp(KeyAt(i), k, sizeof(int64_t) * size_t(nKeys)) == 0) p = i;
    return p;
}

Cursor::~Cursor() {
    if (core) core->cursors.erase(this);
    if (fetch) sqlite3_finalize(fetch);
}

bool Cursor::Updatable() const {
    if (!src->keyed || src->readOnlyOpt || core->readOnly) return false;
    if (src->type != RecordsetType::Dynaset && src->type != RecordsetType::Table) return false;
    for (const auto& c : src->cols)
        if (c.updatable) return true;
    return false;
}

void Cursor::SetBof() {
    pos = -1;
    bof = true;
    eof = src->known == 0 && src->streamDone;
    mode = NoRow;
}

com::Variant Cursor::Value(int col) {
    CheckOpen();
    if (editMode != dbEditNone && dirty[size_t(col)]) return buffer[size_t(col)];
    if (editMode == dbEditAdd) return com::Variant::Null();
    sqlite3_stmt* st = RowStmt();
    short type = src->cols[size_t(col)].type;
    if (!st) return ValueToVariant(src->rows[size_t(pos)][size_t(col)], type);
    return ColumnToVariant(st, col, type);
}

void Cursor::MoveFirst() {
    CheckOpen();
    CancelEdit();
    if (src->forwardOnly) {
        if (src->known == 0 && src->StepStream()) return Land(0);
        if (src->known == 1 && !eof && !bof) return;
        Raise(3219);
    }
    size_t p = 0;
    while (src->EnsureRow(p) && IsDeleted(p)) ++p;
    if (!src->EnsureRow(p)) Raise(3021);
    Land(p);
}

void Cursor::MoveLast() {
    CheckOpen();
    CancelEdit();
    if (src->forwardOnly) Raise(3219);
    src->FinishStream();
    size_t p = src->known;
    while (p > 0 && IsDeleted(p - 1)) --p;
    if (p == 0) Raise(3021);
    Land(p - 1);
}

void Cursor::MovePrevious() {
    CheckOpen();
    if (src->forwardOnly) Raise(3219);
    if (bof) Raise(3021);
    CancelEdit();
    long p = eof ? long(src->known) - 1 : pos - 1;
    if (eof) src->FinishStream(), p = long(src->known) - 1;
    while (p >= 0 && IsDeleted(size_t(p))) --p;
    if (p < 0) SetBof();
    else Land(size_t(p));
}

void Cursor::Move(long n, long from) {
    CheckOpen();
    CancelEdit();
    if (src->forwardOnly) {
        if (n < 0) Raise(3219);
        if (bof && !eof && n > 0) --n, MoveNext();
        for (long i = 0; i < n && !eof; ++i) MoveNext();
        return;
    }
    long target = from + n;
    if (target < 0) return SetBof();
    if (!src->EnsureRow(size_t(target))) return SetEof();
    // Deleted rows are passed over in the direction of travel.
    size_t p = size_t(target);
    if (n >= 0) {
        while (src->EnsureRow(p) && IsDeleted(p)) ++p;
        if (!src->EnsureRow(p)) return SetEof();
    } else {
        while (IsDeleted(p)) {
            if (p == 0) return SetBof();
            --p;
        }
    }
    Land(p);
}

void Cursor::SetValue(int col, const VARIANT& v) {
    CheckOpen();
    if (editMode == dbEditNone) Raise(3020);
    const ColMeta& c = src->cols[size_t(col)];
    if (!c.updatable) throw DaoError(3164, "Field cannot be updated.");
    // Conversion errors surface at the assignment, as they do for fields.
    if (!core->probe) core->probe = core->Prepare("SELECT ?1");
    BindForColumn(core->probe, 1, v, c.type, c.size, c.name);
    sqlite3_clear_bindings(core->probe);
    buffer[size_t(col)] = com::Variant(v);
    dirty[size_t(col)] = 1;
}

void Cursor::Update() {
    CheckOpen();
    if (editMode == dbEditNone) Raise(3020);
    core->CheckWritable();
    if (editMode == dbEditInProgress) {
        if (bof || eof) Raise(3021);
        const int64_t* k = src->KeyAt(size_t(pos));
        for (int t = 0; t < int(src->keyTables.size()); ++t) {
            std::vector<int> cols;
            for (int i = 0; i < src->nCols; ++i)
                if (dirty[size_t(i)] && src->cols[size_t(i)].keyIndex == t) cols.push_back(i);
            if (cols.empty()) continue;
            if (k[src->firstOf[size_t(t)]] == kNullKey) Raise(3027);  // no row of that table (an outer join)
            if (src->ByRowid(k)) src->CheckRowids(nullptr, true);  // the rowid still names the row written
            // Row-by-row edits repeat the same few statements: keep their text.
            std::string sig(1, char(t));
            sig.append(dirty.begin(), dirty.end());
            auto found = updateSql.find(sig);
            if (found == updateSql.end()) {
                std::string sets;
                for (size_t j = 0; j < cols.size(); ++j)
                    sets += (j ? ", " : "") + QuoteIdent(src->cols[size_t(cols[j])].column) + " = ?" + std::to_string(j + 1);
                const TableRef& tr = src->keyTables[size_t(t)];
                const int at = int(cols.size()) + 1;
                found = updateSql
                            .emplace(sig, "UPDATE " + QuoteIdent(tr.schema) + "." + QuoteIdent(tr.table) + " SET " + sets +
                                              " WHERE " + src->TableWhere(t, at))
                            .first;
            }
            const std::string& sql = found->second;
            sqlite3_stmt* st = core->Cached(sql);
            for (size_t j = 0; j < cols.size(); ++j) {
                const ColMeta& c = src->cols[size_t(cols[j])];
                BindForColumn(st, int(j + 1), buffer[size_t(cols[j])], c.type, c.size, c.name);
            }
            src->BindTable(st, t, int(cols.size() + 1), k);
            core->Step(st, src->name);
            // The row went away under the record set (or its key no longer finds it).
            if (sqlite3_changes(core->db) == 0) Raise(3167);
        }
        lastModified = pos + 1;
    } else {
        int table = -1;
        std::string names, params;
        std::vector<int> cols;
        for (int i = 0; i < src->nCols; ++i)
            if (dirty[size_t(i)]) {
                int t = src->cols[size_t(i)].keyIndex;
                if (table >= 0 && t != table) Raise(3027);
                table = t;
                names += (names.empty() ? "" : ", ") + QuoteIdent(src->cols[size_t(i)].column);
                params += (params.empty() ? "?" : ", ?") + std::to_string(cols.size() + 1);
                cols.push_back(i);
            }
        if (src->keyTables.size() != 1) Raise(3027);
        const TableRef& tr = src->keyTables[0];
        std::string sql = "INSERT INTO " + QuoteIdent(tr.schema) + "." + QuoteIdent(tr.table) +
                          (cols.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + params + ")");
        int64_t rowid = 0;
        auto insert = [&] {
            sqlite3_stmt* st = core->Cached(sql);
            for (size_t j = 0; j < cols.size(); ++j) {
                const ColMeta& c = src->cols[size_t(cols[j])];
                BindForColumn(st, int(j + 1), buffer[size_t(cols[j])], c.type, c.size, c.name);
            }
            core->Step(st, src->name);
            rowid = sqlite3_last_insert_rowid(core->db);
        };
        const std::vector<std::string> counters = core->Counters(tr.schema, tr.table);
        if (counters.empty()) {
            insert();
        } else {
            core->Atomically([&] {
                insert();
                core->NumberCounters(tr.schema, tr.table, counters, {rowid});
            });
        }
        const std::vector<int64_t> key = NewRowKeys(tr, rowid, cols);
        src->keys.insert(src->keys.end(), key.begin(), key.end());
        src->deleted.push_back(0);
        src->addedSet.insert(key[0]);
        size_t newPos = src->known++;
        ++src->tableCount;
        lastModified = int64_t(newPos) + 1;
        if (eof) pos = long(src->known);
    }
    core->Changed(false);
    CancelEdit();
    LetRowGo();
}

std::vector<int64_t> Cursor::NewRowKeys(const TableRef& tr, int64_t rowid, const std::vector<int>& cols) {
    if (tr.keyIsRowid) return {rowid};
    // The key as stored: a rowid table finds the row by its rowid; a table
    // without one by the key's values as given, compared as the columns compare.
    const std::string table = QuoteIdent(tr.schema) + "." + QuoteIdent(tr.table);
    std::string select, where;
    for (size_t i = 0; i < tr.keyColumns.size(); ++i) {
        select += (i ? ", " : "") + tr.keyColumns[i].name;
        where += (i ? " AND " : "") + tr.keyColumns[i].name + " = ?" + std::to_string(i + 1);
    }
    for (const auto& c : tr.keyColumns)
        if (c.mayBeNull) select += ", " + tr.rowid;
    sqlite3_stmt* st = nullptr;
    if (!tr.rowid.empty()) {
        st = core->Cached("SELECT " + select + " FROM " + table + " WHERE " + tr.rowid + " = ?1");
        sqlite3_bind_int64(st, 1, rowid);
    } else {
        st = core->Cached("SELECT " + select + " FROM " + table + " WHERE " + where);
        for (size_t k = 0; k < tr.keyColumns.size(); ++k)
            for (int i : cols)
                if (QuoteIdent(src->cols[size_t(i)].column) == tr.keyColumns[k].name) {
                    const ColMeta& c = src->cols[size_t(i)];
                    BindForColumn(st, int(k + 1), buffer[size_t(i)], c.type, c.size, c.name);
                }
    }
    const int rc = sqlite3_step(st);
    std::vector<int64_t> keys;
    for (int k = 0; k < src->nKeys; ++k) keys.push_back(rc == SQLITE_ROW ? src->KeyOf(st, 0, k) : kNullKey);
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseSqlite(core->db, rc, src->name);
    return keys;
}

void Cursor::LetRowGo() {
    mode = NoRow;
    if (fetch) sqlite3_reset(fetch);
}

void Cursor::Delete() {
    CheckOpen();
    if (!Updatable()) Raise(3027);
    if (bof || eof) Raise(3021);
    if (IsDeleted(size_t(pos))) Raise(3167);
    CancelEdit();
    const int64_t* k = src->KeyAt(size_t(pos));
    if (src->ByRowid(k)) src->CheckRowids(nullptr, true);
    const TableRef& tr = src->keyTables[0];
    sqlite3_stmt* st = core->Cached("DELETE FROM " + QuoteIdent(tr.schema) + "." + QuoteIdent(tr.table) +
                                    " WHERE " + src->TableWhere(0, 1));
    src->BindTable(st, 0, 1, k);
    core->Step(st, src->name);
    if (sqlite3_changes(core->db) == 0) Raise(3167);
    src->deleted[size_t(pos)] = 1;
    ++src->deletedCount;
    --src->tableCount;
    core->Changed(false);
    LetRowGo();
}

void Cursor::Find(const std::string& criteria, int direction) {
    CheckOpen();
    if (src->forwardOnly) Raise(3251);
    CancelEdit();
    std::string cond = TranslateCriteria(criteria, core.get(), true, src->sel.tables);
    noMatch = true;
    if (src->materialized) return FindMaterialized(cond, direction);
    std::string sql = "SELECT " + src->KeyColumnNames() + " FROM (" + src->findInner + ") WHERE " + cond;
    sqlite3_stmt* st;
    try {
        st = core->CachedFind(sql);
    } catch (const DaoError& e) {
        if (e.Number() == 3061) Raise(3070, criteria);
        throw;
    }
    if (direction == 1) src->FinishStream();
    size_t current = (bof || pos < 0) ? kNone : eof ? src->known : size_t(pos);
    size_t best = kNone;
    std::vector<int64_t> unknown;
    // Rows known by their rowids are told from those found (or found again) before any key is read.
    int rc = sqlite3_step(st);
    src->CheckRowids(st);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        int64_t k[8];
        for (int i = 0; i < src->nKeys; ++i) k[i] = src->KeyOf(st, 0, i);
        size_t p = src->FindKnown(k);
        if (p == kNone || (IsDeleted(p) && src->RowidNamed(k))) {
            unknown.insert(unknown.end(), k, k + src->nKeys);
            continue;
        }
        if (IsDeleted(p)) continue;
        bool ok = direction == 0 || direction == 1 || (direction == 2 ? (current == kNone || p > current)
                                                                      : (current != kNone && p < current));
        if (!ok) continue;
        if (best == kNone || ((direction == 0 || direction == 2) ? p < best : p > best)) best = p;
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) RaiseSqlite(core->db, rc, criteria);
    if (best == kNone && !unknown.empty() && (direction == 0 || direction == 2)) {
        // The first match lies beyond the rows read so far.
        std::unordered_set<uint64_t> wanted;
        for (size_t i = 0; i < unknown.size(); i += size_t(src->nKeys)) wanted.insert(HashKey(&unknown[i], src->nKeys));
        while (src->StepStream()) {
            size_t p = src->known - 1;
            if (!wanted.count(HashKey(src->KeyAt(p), src->nKeys))) continue;
            for (size_t i = 0; i < unknown.size(); i += size_t(src->nKeys))
                if (std::memcmp(&unknown[i], src->KeyAt(p), sizeof(int64_t) * size_t(src->nKeys)) == 0) {
                    best = p;
                    break;
                }
            if (best != kNone) break;
        }
    }
    if (best != kNone) {
        noMatch = false;
        Land(best);
    }
}

void Cursor::FindMaterialized(const std::string& cond, int direction) {
    std::string cols;
    for (int i = 0; i < src->nCols; ++i)
        cols += (i ? ", " : "") + std::string("?") + std::to_string(i + 1) + " AS " + QuoteIdent(src->cols[size_t(i)].name);
    sqlite3_stmt* st = core->CachedFind("SELECT 1 FROM (SELECT " + cols + ") WHERE " + cond);
    auto test = [&](size_t p) {
        sqlite3_reset(st);
        for (int i = 0; i < src->nCols; ++i) sqlite3_bind_value(st, i + 1, src->rows[p][size_t(i)]);
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseSqlite(core->db, rc);
        return rc == SQLITE_ROW;
    };
    long start, step;
    if (direction == 1 || direction == 3) src->FinishStream();
    switch (direction) {
    case 0: start = 0, step = 1; break;
    case 1: start = long(src->known) - 1, step = -1; break;
    case 2: start = bof ? 0 : pos + 1, step = 1; break;
    default: start = eof ? long(src->known) - 1 : pos - 1, step = -1; break;
    }
    for (long p = start; p >= 0; p += step) {
        if (step > 0 && !src->EnsureRow(size_t(p))) break;
        if (size_t(p) >= src->known) break;
        if (test(size_t(p))) {
            noMatch = false;
            Land(size_t(p));
            return;
        }
    }
}

}  // namespace dao::detail
