// The keys that name a record set's rows: one for each table of its
// statement, what SQLite holds of it, and the statements' parts that read,
// order and find rows by them. The one place that knows how a table's key
// shows in a statement; the schema (TableRef) says what the key is.
//
// Invariants:
// - keyTables[k] (k < nKeys) is table k of the statement; its key is
//   TableRef::key: the one-column primary key (which INSERT OR REPLACE and a
//   refill keep), else the rowid (TableRef::keyIsRowid).
// - A statement reading keys has them in a run of keyWidth columns: the key
//   of each table (nKeys columns), then, for each table whose key may be Null
//   (TableRef::keyMayBeNull), its rowid, at nullAt[k] from the first key;
//   nullAt[k] is 0 for the others. keyWidth = nKeys + those rowids.
// - Keys are ordered by each table's key, then its rowid where the key may be
//   Null (KeyTerms), after any sort of the statement's own: a total order.
// - A row's keys are nKeys numbers (KeyOf): an integer key at or above
//   kPooledEnd is itself; any other value, and a Null key of a row with a
//   rowid, stands as a number of the pool; kNullKey is no row (a table of an
//   outer join that matched none). Equal numbers are the same row.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KeyPool.h"
#include "internal.h"
#include "jetsql.h"

namespace dao::detail {

struct RowKeys {
    std::vector<TableRef> keyTables;
    int nKeys = 0;
    std::vector<int> nullAt;
    int keyWidth = 0;
    std::shared_ptr<KeyPool> pool;  // the keys that are not integers; made when the first comes

    // Keys for the tables given (none: rows without keys).
    void SetTables(const std::vector<TableRef>& tables);

    KeyPool& Pool() {
        if (!pool) pool = std::make_shared<KeyPool>();
        return *pool;
    }

    // The key of table k in the columns of st from base on.
    int64_t KeyOf(sqlite3_stmt* st, int base, int k) {
        const int col = base + k;
        const int type = sqlite3_column_type(st, col);
        if (type == SQLITE_NULL) {
            const int at = nullAt[size_t(k)];
            if (!at || sqlite3_column_type(st, base + at) == SQLITE_NULL) return kNullKey;
            return Pool().NullAt(sqlite3_column_int64(st, base + at));
        }
        if (type == SQLITE_INTEGER) {
            const int64_t v = sqlite3_column_int64(st, col);
            if (v >= kPooledEnd) return v;
        }
        return Pool().Id(sqlite3_column_value(st, col));
    }

    // The condition that finds table k's row by its key in parameter i (and,
    // where the key may be Null, the rowid in parameter j); columns named
    // after qualifier. outer: the table may have no row (Null keys match).
    std::string KeyMatch(int k, const std::string& qualifier, int i, int j, bool outer) const;
    // Binds the parameters that KeyMatch(k, i, j) names to the value key v stands for.
    void BindKey(sqlite3_stmt* st, int k, int i, int j, int64_t v) const;
    // Binds every key of a row: key k to parameter first + k, its rowid to
    // first + nullAt[k], as KeyWhere names them.
    void BindKeys(sqlite3_stmt* st, const int64_t* k, int first = 1) const {
        for (int t = 0; t < nKeys; ++t) BindKey(st, t, first + t, first + nullAt[size_t(t)], k[t]);
    }
    // The condition that finds a row by all its keys (BindKeys), the tables
    // after the first taken as outer: their Null keys match.
    std::string KeyWhere() const;

    // The key columns of a select list, named __k0... then __n0... (the
    // rowids), each after a comma.
    std::string KeyColumns() const;
    // The names of those columns, as an outer select reads them: "__k0", ...
    std::string KeyColumnNames() const;
    // The terms that order rows by their keys: each table's key, then its
    // rowid where the key may be Null; rising.
    std::vector<std::pair<std::string, bool>> KeyTerms() const;
};

}  // namespace dao::detail
