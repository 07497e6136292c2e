// The keys that name a record set's rows: what SQLite holds of each table's
// key, and the statements' parts that read, order and find rows by them.
// The one place that knows how a table's key shows in a statement; the
// schema (TableRef::keyColumns) says what the key is.
//
// Invariants:
// - keyTables[t] is table t of the statement. Its key is one column or
//   several (TableRef::keyColumns: its primary key, which INSERT OR REPLACE
//   and a refill keep; else the rowid). A row has nKeys key values, one a
//   key column of each table in turn: value k is of table tableOf[k], and
//   table t's are firstOf[t] .. firstOf[t + 1] - 1.
// - A statement reading keys has them in a run of keyWidth columns: the nKeys
//   values, then, for each value of a column of the first table that may be
//   Null, that table's rowid, at nullAt[k] from the first (nullAt[k] is 0 for
//   the others). A Null key of a joined table stands for no row, as an outer
//   join's does.
// - Rows are ordered, after any sort of the statement's own, by each table's
//   key columns, then its rowid where nullAt names it (KeyTerms): a total
//   order.
// - A key value is a number (KeyOf): an integer at or above kPooledEnd is
//   itself (so is a real equal to one); any other value, and a Null of a
//   table with a rowid, stands as a number of the pool, one for the values
//   the key's comparison takes for one (folds); kNullKey is no row (a table
//   of an outer join that matched none). Equal numbers are the same row.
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

// A rowid among a row's order terms that orders only the rows whose key is
// Null (their key tells the others apart, whatever their rowids): its
// term's index, and those of the key's terms.
struct NullTie {
    int rowid = 0;
    std::vector<int> keys;
};

struct RowKeys {
    std::vector<TableRef> keyTables;
    int nKeys = 0;
    std::vector<int> tableOf, firstOf;  // firstOf has one more entry than keyTables
    std::vector<int> nullAt;
    std::vector<KeyPool::Fold> folds;  // each key value's, as its key compares (KeyPool::Id)
    int keyWidth = 0;
    std::shared_ptr<KeyPool> pool;  // the keys that are not integers; made when the first comes

    // Keys for the tables given (none: rows without keys).
    void SetTables(const std::vector<TableRef>& tables);

    KeyPool& Pool() {
        if (!pool) pool = std::make_shared<KeyPool>();
        return *pool;
    }

    // Key value k in the columns of st from base on.
    int64_t KeyOf(sqlite3_stmt* st, int base, int k) {
        const int col = base + k;
        const int type = sqlite3_column_type(st, col);
        if (type == SQLITE_NULL) {
            const int at = nullAt[size_t(k)];
            if (!at || sqlite3_column_type(st, base + at) == SQLITE_NULL) return kNullKey;
            return Pool().NullAt(sqlite3_column_int64(st, base + at));
        }
        return Pool().KeyOf(sqlite3_column_value(st, col), folds[size_t(k)]);
    }

    // The condition that key value k holds the value in parameter i (and,
    // where it may be Null, the rowid in parameter j); columns named after
    // qualifier. outer: the table may have no row (Null keys match).
    std::string KeyMatch(int k, const std::string& qualifier, int i, int j, bool outer) const;
    // The comparison a bound value of key k is compared by (" COLLATE ...", or "").
    std::string Compared(int k) const;
    // Binds the parameters that KeyMatch(k, i, j) names to the value key v stands for.
    void BindKey(sqlite3_stmt* st, int k, int i, int j, int64_t v) const;
    // The condition that finds a row by all its keys, the tables after the
    // first taken as outer: value k in parameter k + 1, its rowid in
    // nullAt[k] + 1 (BindKeys).
    std::string KeyWhere() const;
    void BindKeys(sqlite3_stmt* st, const int64_t* k) const {
        for (int i = 0; i < nKeys; ++i) BindKey(st, i, i + 1, nullAt[size_t(i)] + 1, k[i]);
    }
    // The condition that finds table t's row (a statement of that table
    // alone): its key values from parameter first on, their rowids after
    // them (BindTable; row: all the row's key values).
    std::string TableWhere(int t, int first) const;
    void BindTable(sqlite3_stmt* st, int t, int first, const int64_t* row) const;
    int KeysOf(int t) const { return firstOf[size_t(t) + 1] - firstOf[size_t(t)]; }

    // One of the key values is a rowid that alone names its row (of a table
    // without a key, or of a Null key).
    bool RowidNamed(const int64_t* k) const;

    // The key columns of a select list, named __k0... then __n0... (the
    // rowids), after commas but the first.
    std::string KeyColumns() const;
    // The names of those columns, as an outer select reads them: "__k0", ...
    std::string KeyColumnNames() const;
    // The terms that order rows by their keys: each table's key columns, then
    // its rowid where one of them may be Null (noted in ties, after `first`
    // terms before them); rising. KeyTermColumns: where each is read among
    // the key columns.
    std::vector<std::pair<std::string, bool>> KeyTerms(std::vector<NullTie>* ties = nullptr, int first = 0) const;
    std::vector<int> KeyTermColumns() const;
};

}  // namespace dao::detail
