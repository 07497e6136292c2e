// What a table is, read from the file's own schema and kept per connection
// until the schema changes, and the answers the SQL translator asks of it.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>

#include "engine.h"
#include "files.h"

namespace dao::detail {

namespace {

// KeyLetters's answers for the connections of the process, by file, table
// and column, with the file's stamp taken before the walk: a connection of
// its own (the grid's count, a grid opened again) does not walk a million
// keys again while the file is as it was.
struct SharedLetters {
    FileStamp stamp;
    int letters = -1;
};
std::mutex gLettersMutex;
std::unordered_map<std::string, SharedLetters> gLetters;

// Names are equal as SQLite takes them: by the one comparison.
std::string InfoKey(const std::string& schema, const std::string& table) {
    return FoldForCompare(schema) + "\x1f" + FoldForCompare(table);
}

// A stored default that is a plain literal (a number, a text, a blob, Null or
// a truth value) of a size a row may carry; anything else is computed for
// every row added, whatever it costs.
bool IsConstantDefault(std::string_view text) {
    constexpr size_t kLongest = 255;
    if (text.size() > kLongest) return false;
    auto trim = [](std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    };
    std::string_view s = trim(text);
    while (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = trim(s.substr(1, s.size() - 2));
    if (s.empty()) return false;
    for (const char* word : {"NULL", "TRUE", "FALSE", "CURRENT_TIME", "CURRENT_DATE", "CURRENT_TIMESTAMP"})
        if (EqualsNoCase(s, word)) return true;
    auto quoted = [](std::string_view q) {
        if (q.size() < 2 || q.front() != '\'' || q.back() != '\'') return false;
        for (size_t i = 1; i + 1 < q.size(); ++i)
            if (q[i] == '\'' && q[++i] != '\'') return false;
        return true;
    };
    if (quoted(s)) return true;
    if ((s.front() == 'x' || s.front() == 'X') && quoted(s.substr(1)))
        return std::all_of(s.begin() + 2, s.end() - 1, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (s.front() == '-' || s.front() == '+') s = trim(s.substr(1));
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return std::all_of(s.begin() + 2, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    size_t i = 0, digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));) ++i, ++digits;
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == start) return false;
    }
    return i == s.size();
}

// Keeps the first part found that computes values as rows are written.
void NoteComputed(TableInfo& ti, const std::string& what) {
    if (ti.computed.empty()) ti.computed = what;
}

// The statement that made the table; false when there is no such table.
bool ReadTableSql(Core& core, const std::string& qs, const std::string& table, std::string* sql) {
    sqlite3_stmt* st =
        core.Prepare("SELECT sql FROM " + qs + ".sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE");
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    bool found = false;
    if (sqlite3_step(st) == SQLITE_ROW) {
        found = true;
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        *sql = p ? p : "";
    }
    sqlite3_finalize(st);
    return found;
}

// Reads the columns into ti; returns how many are in the primary key.
int ReadColumns(Core& core, const std::string& qs, const std::string& table, TableInfo& ti) {
    // table_xinfo also lists generated columns, which table_info leaves out.
    sqlite3_stmt* st = core.Prepare("PRAGMA " + qs + ".table_xinfo(" + QuoteString(table) + ")");
    int pkCount = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ColumnInfo c;
        c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        if (sqlite3_column_int(st, 6) != 0) {
            NoteComputed(ti, "the generated column " + c.name);
            continue;
        }
        auto d = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        c.decl = d ? d : "";
        c.ct = TypeFromDecl(c.decl);
        c.notNull = sqlite3_column_int(st, 3) != 0;
        c.pk = sqlite3_column_int(st, 5);
        if (auto dflt = reinterpret_cast<const char*>(sqlite3_column_text(st, 4)); dflt && !IsConstantDefault(dflt))
            NoteComputed(ti, "the default of column " + c.name);
        if (c.pk) ++pkCount;
        ti.cols.push_back(std::move(c));
    }
    sqlite3_finalize(st);
    return pkCount;
}

// A table made WITHOUT ROWID: the words follow the column list.
bool WithoutRowid(const std::string& sql) {
    try {
        const auto toks = Tokenize(sql);
        int depth = 0;
        bool listed = false;
        for (size_t i = 0; i + 1 < toks.size(); ++i) {
            if (toks[i].IsOp("(")) ++depth;
            else if (toks[i].IsOp(")") && --depth == 0) listed = true;
            else if (listed && depth == 0 && toks[i].Is("WITHOUT") && toks[i + 1].Is("ROWID")) return true;
        }
    } catch (const DaoError&) {
    }
    return false;
}

// The table has an index made for its primary key.
bool HasKeyIndex(Core& core, const std::string& qs, const std::string& table) {
    sqlite3_stmt* il = core.Prepare("PRAGMA " + qs + ".index_list(" + QuoteString(table) + ")");
    bool found = false;
    while (!found && sqlite3_step(il) == SQLITE_ROW) {
        const unsigned char* origin = sqlite3_column_text(il, 3);
        found = origin && std::string_view(reinterpret_cast<const char*>(origin)) == "pk";
    }
    sqlite3_finalize(il);
    return found;
}

// Names the hidden row key in ti and returns the column that is that key
// (an INTEGER primary key), or null.
ColumnInfo* FindRowidKey(Core& core, const std::string& qs, const std::string& table, TableInfo& ti, int pkCount) {
    if (WithoutRowid(ti.sql)) {
        ti.rowid.clear();
        return nullptr;
    }
    // A user's column may be named like the hidden row key: address rows by a
    // name no column has (an INTEGER primary key column is the key itself).
    for (const char* candidate : {"rowid", "_rowid_", "oid", ""}) {
        ti.rowid = candidate;
        bool taken = false;
        for (const auto& c : ti.cols)
            if (EqualsNoCase(c.name, ti.rowid)) taken = true;
        if (!taken) break;
    }
    ti.rowidHidden = !ti.rowid.empty();
    // A primary key of one column that is the rowid itself has no index of
    // its own: SQLite says so, not the declared type (INTEGER PRIMARY KEY DESC
    // has one and is not the rowid). With AUTOINCREMENT it is a counter.
    ColumnInfo* rowidPk = nullptr;
    if (pkCount == 1 && !HasKeyIndex(core, qs, table))
        for (auto& c : ti.cols)
            if (c.pk) rowidPk = &c;
    if (rowidPk && Upper(ti.sql).find("AUTOINCREMENT") != std::string::npos) rowidPk->ct.autoIncrement = true;
    if (rowidPk) rowidPk->notNull = true;
    if (rowidPk) rowidPk->rowidKey = true;
    if (ti.rowid.empty()) ti.rowid = rowidPk ? QuoteIdent(rowidPk->name) : "rowid";
    return rowidPk;
}

// The name of what tells a table's rows apart for good: its primary key when
// that is one column, else the hidden row key. A row rewritten (INSERT OR
// REPLACE) or a table filled again gets new rowids but keeps its key.
std::string RowKeyName(const TableInfo& ti, int pkCount) {
    if (pkCount == 1)
        for (const auto& c : ti.cols)
            if (c.pk && !c.rowidKey) return QuoteIdent(c.name);
    return ti.rowid;
}

// What names a table's rows for good: its primary key's columns (declared
// so: a primary index made apart names them by one column only), else a
// UNIQUE index's (of columns that cannot be Null first, then of the fewest),
// else the rowid. A column of them may hold Null where it is not the rowid
// and not declared NOT NULL, in a table whose rowid a name no column takes
// reaches. Each compares as its index does.
std::vector<SchemaResolver::KeyColumn> KeyColumnsOf(const TableInfo& ti, const ColumnInfo* rowidPk, int pkCount) {
    const auto notNull = [&](const std::string& name) {
        for (const auto& c : ti.cols)
            if (EqualsNoCase(c.name, name)) return c.notNull;
        return false;
    };
    std::vector<std::string> names;
    const IndexInfo* index = nullptr;
    for (const auto& ix : ti.indexes)
        if (ix.primary && !ix.sqliteName.empty() && !index) index = &ix;
    if (!rowidPk && !ti.key.empty() && ti.key != ti.rowid) names = {ti.key};
    else if (pkCount > 1 && ti.pk.size() == size_t(pkCount))
        for (const std::string& c : ti.pk) names.push_back(QuoteIdent(c));
    if (names.empty() && !rowidPk && !ti.rowid.empty()) {
        index = nullptr;
        size_t best = 0;
        for (const auto& ix : ti.indexes) {
            if (!ix.unique || !ix.whole || ix.columns.empty()) continue;
            const bool nonNull = std::all_of(ix.columns.begin(), ix.columns.end(), [&](const auto& c) { return notNull(c.first); });
            const size_t rank = (nonNull ? 0 : 1000) + ix.columns.size();
            if (!index || rank < best) index = &ix, best = rank;
        }
        if (index)
            for (const auto& c : index->columns) names.push_back(QuoteIdent(c.first));
    }
    if (names.empty()) {
        if (ti.rowid.empty()) return {};
        return {{ti.rowid, false}};
    }
    std::vector<SchemaResolver::KeyColumn> columns;
    for (const std::string& name : names) {
        SchemaResolver::KeyColumn k{name, false};
        for (const auto& c : ti.cols)
            if (QuoteIdent(c.name) == name) k.mayBeNull = ti.rowidHidden && !c.notNull;
        if (index)
            for (size_t i = 0; i < index->columns.size() && i < index->collations.size(); ++i)
                if (QuoteIdent(index->columns[i].first) == name) k.collation = index->collations[i];
        columns.push_back(std::move(k));
    }
    return columns;
}

// The primary key constraint's own name, as written when the table was made.
std::string PrimaryKeyName(const std::string& sql) {
    std::string pkName = "PrimaryKey";
    try {
        auto toks = Tokenize(sql);
        for (size_t i = 0; i + 2 < toks.size(); ++i)
            if (toks[i].Is("CONSTRAINT") && toks[i + 2].Is("PRIMARY")) pkName = toks[i + 1].text;
    } catch (const DaoError&) {
    }
    return pkName;
}

// The table's SQLite indexes, in creation order, without their columns.
std::vector<IndexInfo> ListIndexes(Core& core, const std::string& qs, const std::string& table,
                                   const std::string& pkName, TableInfo& ti) {
    sqlite3_stmt* il = core.Prepare("PRAGMA " + qs + ".index_list(" + QuoteString(table) + ")");
    std::vector<IndexInfo> list;
    while (sqlite3_step(il) == SQLITE_ROW) {
        IndexInfo ix;
        ix.sqliteName = reinterpret_cast<const char*>(sqlite3_column_text(il, 1));
        ix.unique = sqlite3_column_int(il, 2) != 0;
        if (sqlite3_column_int(il, 4) != 0) {
            NoteComputed(ti, "the partial index " + ix.sqliteName);
            ix.whole = false;
        }
        std::string origin = reinterpret_cast<const char*>(sqlite3_column_text(il, 3));
        std::string nm = ix.sqliteName;
        if (origin == "pk") {
            ix.primary = true;
            ix.jetName = pkName;
        } else {
            if (nm.size() > 3 && nm.compare(nm.size() - 3, 3, "#pk") == 0) {
                ix.primary = true;
                nm.resize(nm.size() - 3);
            }
            if (nm.size() > table.size() && EqualsNoCase(nm.substr(0, table.size() + 1), table + "."))
                nm = nm.substr(table.size() + 1);
            ix.jetName = nm;
        }
        list.push_back(ix);
    }
    sqlite3_finalize(il);
    // index_list gives the newest first; present them in creation order.
    std::reverse(list.begin(), list.end());
    return list;
}

// Adds the table's SQLite indexes to ti.indexes with their key columns.
void ReadIndexes(Core& core, const std::string& qs, const std::string& table, const std::string& pkName,
                 TableInfo& ti) {
    for (auto& ix : ListIndexes(core, qs, table, pkName, ti)) {
        sqlite3_stmt* xi = core.Prepare("PRAGMA " + qs + ".index_xinfo(" + QuoteString(ix.sqliteName) + ")");
        while (sqlite3_step(xi) == SQLITE_ROW) {
            if (sqlite3_column_int(xi, 5) == 0) continue;  // not a key column
            auto n = reinterpret_cast<const char*>(sqlite3_column_text(xi, 2));
            if (!n) {
                NoteComputed(ti, "the index " + ix.sqliteName + " on an expression");
                ix.whole = false;
                continue;
            }
            ix.columns.emplace_back(n, sqlite3_column_int(xi, 3) != 0);
            const auto collation = reinterpret_cast<const char*>(sqlite3_column_text(xi, 4));
            ix.collations.emplace_back(collation ? collation : "BINARY");
        }
        sqlite3_finalize(xi);
        ti.indexes.push_back(ix);
    }
}

}  // namespace

const TableInfo& Core::Info(const std::string& schema, const std::string& table) {
    if (infoGen != schemaGen) {
        infoCache.clear();
        infoGen = schemaGen;
    }
    std::string key = InfoKey(schema, table);
    auto it = infoCache.find(key);
    if (it != infoCache.end()) return it->second;
    TableInfo ti;
    CheckOpen();
    const std::string qs = QuoteIdent(schema);
    ti.exists = ReadTableSql(*this, qs, table, &ti.sql);
    if (ti.exists) {
        if (Upper(ti.sql).rfind("CREATE VIRTUAL", 0) == 0) NoteComputed(ti, "its virtual table module");
        const int pkCount = ReadColumns(*this, qs, table, ti);
        const ColumnInfo* rowidPk = FindRowidKey(*this, qs, table, ti, pkCount);
        ti.key = RowKeyName(ti, pkCount);
        const std::string pkName = PrimaryKeyName(ti.sql);
        if (rowidPk) {
            IndexInfo ix;
            ix.jetName = pkName;
            ix.primary = ix.unique = true;
            ix.columns.emplace_back(rowidPk->name, false);
            ti.indexes.push_back(ix);
        }
        ReadIndexes(*this, qs, table, pkName, ti);
        for (const auto& ix : ti.indexes)
            if (ix.primary) {
                for (const auto& c : ix.columns) ti.pk.push_back(c.first);
                // A primary index made apart from the table (a project's own
                // tables) names the rows as a primary key would.
                if (pkCount == 0 && ix.unique && ix.columns.size() == 1) ti.key = QuoteIdent(ix.columns[0].first);
                break;
            }
        ti.keyColumns = KeyColumnsOf(ti, rowidPk, pkCount);
    }
    return infoCache.emplace(key, std::move(ti)).first->second;
}

bool Core::LocalTableExists(const std::string& name) { return Info("main", name).exists; }

void Core::CheckNewTableName(const std::string& name) {
    const std::string u = Upper(name);
    if (u.rfind("MSYS", 0) == 0 || u.rfind("SQLITE_", 0) == 0 || u.find("$REBUILD") != std::string::npos)
        Raise(3125, name);
}

short Core::ColumnType(const std::string& schema, const std::string& table, const std::string& column, long* size) {
    const TableInfo& ti = Info(schema, table);
    for (const auto& c : ti.cols)
        if (EqualsNoCase(c.name, column)) {
            *size = c.ct.size;
            return c.ct.type;
        }
    return 0;
}

std::vector<std::string> Core::PrimaryKey(const std::string& schema, const std::string& table) {
    return Info(schema, table).pk;
}

std::string Core::RowidName(const std::string& schema, const std::string& table) {
    return Info(schema, table).rowid;
}

std::string Core::KeyName(const std::string& schema, const std::string& table) {
    const TableInfo& ti = Info(schema, table);
    return ti.exists ? ti.key : ti.rowid;
}

bool Core::KeyOrdersAlike(const std::string& schema, const std::string& table, const std::string& column) {
    const int letters = KeyLetters(schema, table, column);
    return letters >= 0 && letters != 3;
}

int Core::KeyLetters(const std::string& schema, const std::string& table, const std::string& column) {
    const TableInfo& ti = Info(schema, table);
    if (!ti.exists || ti.pk.size() != 1 || !EqualsNoCase(ti.pk[0], column)) return -1;
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db, schema.c_str(), table.c_str(), column.c_str(), nullptr, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK ||
        !collation || !EqualsNoCase(collation, "BINARY"))
        return -1;
    // The values as they are now: another program's commits and our own writes
    // change them. The pager's version of the file counts both, once the
    // pragma's read has seen the others'; our writes to other files (a loop
    // that commits in the project between its reads) leave it as it was.
    // Inside a transaction our writes show in it only at the commit.
    sqlite3_stmt* v = Prepare("PRAGMA " + QuoteIdent(schema) + ".data_version");
    const bool read = sqlite3_step(v) == SQLITE_ROW;
    sqlite3_finalize(v);
    unsigned fileVersion = 0;
    const int version = read && sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_DATA_VERSION, &fileVersion) == SQLITE_OK
                            ? int(fileVersion & 0x7FFFFFFF)
                            : -1;
    Letters& known = lettersCache[InfoKey(schema, table) + "\x1f" + FoldForCompare(column)];
    if (version >= 0 && known.dataVersion == version && (known.writeGen == writeGen + 1 || sqlite3_get_autocommit(db)))
        return known.letters;
    // Another connection's answer holds while the file is as it was then; a
    // connection inside a transaction or a read may see it otherwise (what an
    // idle one reads next is the file as it is now).
    const char* file = sqlite3_db_filename(db, schema.c_str());
    FileStamp stamp;
    const std::string shared = file && *file ? std::string(file) + "\x1f" + InfoKey(table, column) : std::string();
    const bool share = !shared.empty() && sqlite3_get_autocommit(db) && !Reading() &&
                       ContentStampOf(file, &stamp);
    if (share) {
        std::lock_guard<std::mutex> lock(gLettersMutex);
        auto it = gLetters.find(shared);
        if (it != gLetters.end() && it->second.stamp == stamp) {
            known = {version, writeGen + 1, it->second.letters};
            return known.letters;
        }
    }
    const std::string from = QuoteIdent(schema) + "." + QuoteIdent(table);
    const std::string c = QuoteIdent(column);
    sqlite3_stmt* st = Prepare("SELECT EXISTS (SELECT 1 FROM " + from + " WHERE dao_letters(" + c +
                               ") & 1) | (EXISTS (SELECT 1 FROM " + from + " WHERE dao_letters(" + c + ") & 2) << 1)");
    const int rc = sqlite3_step(st);
    const int letters = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 3;
    sqlite3_finalize(st);
    known = {version, writeGen + 1, letters};
    if (share && rc == SQLITE_ROW && StampSettled(stamp)) {
        std::lock_guard<std::mutex> lock(gLettersMutex);
        gLetters[shared] = {stamp, letters};
    }
    return letters;
}

std::vector<SchemaResolver::KeyColumn> Core::KeyColumns(const std::string& schema, const std::string& table) {
    const TableInfo& ti = Info(schema, table);
    if (!ti.exists) return {{ti.rowid, false}};
    return ti.keyColumns;
}

std::vector<std::string> Core::Counters(const std::string& schema, const std::string& table) {
    std::vector<std::string> counters;
    for (const auto& c : Info(schema, table).cols)
        if (c.ct.autoIncrement && !c.rowidKey) counters.push_back(c.name);
    return counters;
}

// Row by row in the order they were added, as the stored trigger does.
void Core::NumberCounters(const std::string& schema, const std::string& table,
                          const std::vector<std::string>& counters, const std::vector<int64_t>& rows) {
    const std::string target = QuoteIdent(schema) + "." + QuoteIdent(table);
    for (const auto& name : counters) {
        const std::string c = QuoteIdent(name);
        sqlite3_stmt* st = Cached("UPDATE " + target + " SET " + c + " = (SELECT ifnull(max(" + c + "), 0) + 1 FROM " +
                                  target + ") WHERE " + RowidName(schema, table) + " = ?1 AND " + c + " IS NULL");
        for (int64_t row : rows) {
            sqlite3_bind_int64(st, 1, row);
            Step(st, table);
        }
    }
}

}  // namespace dao::detail
