/*
 * Builds the SQL pieces and parameter bindings that find and order rows by their key values.
 * SetTables lays out which key value belongs to which table and where a nullable key's rowid
 * column sits. The other methods read that layout to write select lists, WHERE conditions and
 * ORDER BY terms. KeyMatch writes a condition and BindKey fills it, so both must use the same
 * parameter numbers i and j. SetTables must run first, since every other method indexes tableOf,
 * firstOf, nullAt and folds.
 */
#include "RowKeys.h"

namespace dao::detail {

void RowKeys::SetTables(const std::vector<TableRef>& tables) {
    keyTables = tables;
    tableOf.clear();
    // firstOf starts at 0 and gains each table's end. For tables with 2 and 1 key columns, tableOf
    // becomes {0,0,1} and firstOf becomes {0,2,3}.
    firstOf.assign(1, 0);
    for (size_t t = 0; t < keyTables.size(); ++t) {
        for (size_t c = 0; c < keyTables[t].keyColumns.size(); ++c) tableOf.push_back(int(t));
        firstOf.push_back(int(tableOf.size()));
    }
    nKeys = keyWidth = int(tableOf.size());
    nullAt.clear();
    folds.clear();
    // The rowid orders the rows of the first table only: after a joined
    // table's key it would turn SQLite from walking the first table in its
    // key's order to sorting the whole join (the project's Test, whose key
    // may be Null, is joined to every view of the data).
    for (int k = 0; k < nKeys; ++k) {
        const int t = tableOf[size_t(k)];
        const bool mayBeNull = t == 0 && keyTables[size_t(t)].keyColumns[size_t(k - firstOf[size_t(t)])].mayBeNull;
        // A nullable first-table key takes the next free column after the nKeys values. With nKeys
        // 3 and keys 0 and 1 nullable, nullAt becomes {3,4,0} and keyWidth becomes 5. Slot 0
        // always holds a key value, so 0 can safely mean "no rowid".
        nullAt.push_back(mayBeNull ? keyWidth++ : 0);
        folds.push_back(KeyPool::FoldOf(keyTables[size_t(t)].keyColumns[size_t(k - firstOf[size_t(t)])].collation));
    }
}

namespace {

const std::string& ColumnOf(const RowKeys& r, int k) {
    const int t = r.tableOf[size_t(k)];
    return r.keyTables[size_t(t)].keyColumns[size_t(k - r.firstOf[size_t(t)])].name;
}

}  // namespace

std::string RowKeys::Compared(int k) const {
    // The key as its index compares it, which the column need not: the value
    // bound is the one form of those it takes for one (KeyPool::Fold).
    const KeyPool::Fold fold = folds[size_t(k)];
    return fold == KeyPool::Fold::Case ? " COLLATE NOCASE" : fold == KeyPool::Fold::TrailingSpaces ? " COLLATE RTRIM" : "";
}

std::string RowKeys::KeyMatch(int k, const std::string& qualifier, int i, int j, bool outer) const {
    const std::string key = qualifier + ColumnOf(*this, k);
    const std::string as = Compared(k);
    // For an outer table, IS lets a Null bound for kNullKey match a missing row, which = never
    // does.
    if (!nullAt[size_t(k)]) return key + (outer ? " IS ?" : " = ?") + std::to_string(i) + as;
    // Two seeks SQLite joins (MULTI-INDEX OR): the key's index, or the rowid.
    return "(" + key + " = ?" + std::to_string(i) + as + " OR (" + key + " IS NULL AND " + qualifier +
           keyTables[size_t(tableOf[size_t(k)])].rowid + (outer ? " IS ?" : " = ?") + std::to_string(j) + "))";
}

void RowKeys::BindKey(sqlite3_stmt* st, int k, int i, int j, int64_t v) const {
    int64_t rowid = 0;
    // A pooled value that stands for a Null at a rowid binds Null to the key and that rowid to j.
    // Otherwise j gets Null, so the rowid branch of KeyMatch cannot match.
    const bool nullAtRow = pool && KeyPool::Pooled(v) && pool->IsNullAt(v, &rowid);
    if (v == kNullKey || nullAtRow) sqlite3_bind_null(st, i);
    else if (pool && KeyPool::Pooled(v)) pool->Bind(st, i, v);
    else sqlite3_bind_int64(st, i, v);
    if (!nullAt[size_t(k)]) return;
    if (nullAtRow) sqlite3_bind_int64(st, j, rowid);
    else sqlite3_bind_null(st, j);
}

std::string RowKeys::KeyWhere() const {
    std::string where;
    for (int k = 0; k < nKeys; ++k) {
        const int t = tableOf[size_t(k)];
        where += (k ? " AND " : "") +
                 KeyMatch(k, QuoteIdent(keyTables[size_t(t)].alias) + ".", k + 1, nullAt[size_t(k)] + 1, t > 0);
    }
    return where;
}

std::string RowKeys::TableWhere(int t, int first) const {
    std::string where;
    const int n = KeysOf(t);
    for (int i = 0; i < n; ++i)
        where += (i ? " AND " : "") + KeyMatch(firstOf[size_t(t)] + i, "", first + i, first + n + i, false);
    return where;
}

void RowKeys::BindTable(sqlite3_stmt* st, int t, int first, const int64_t* row) const {
    const int n = KeysOf(t);
    for (int i = 0; i < n; ++i) {
        const int k = firstOf[size_t(t)] + i;
        BindKey(st, k, first + i, first + n + i, row[k]);
    }
}

bool RowKeys::RowidNamed(const int64_t* k) const {
    int64_t rowid = 0;
    for (int i = 0; i < nKeys; ++i)
        if (keyTables[size_t(tableOf[size_t(i)])].rowidNamed || (pool && KeyPool::Pooled(k[i]) && pool->IsNullAt(k[i], &rowid)))
            return true;
    return false;
}

std::string RowKeys::KeyColumns() const {
    std::string sql;
    for (int k = 0; k < nKeys; ++k)
        sql += (k ? ", " : "") + QuoteIdent(keyTables[size_t(tableOf[size_t(k)])].alias) + "." + ColumnOf(*this, k) +
               " AS " + QuoteIdent("__k" + std::to_string(k));
    for (int k = 0; k < nKeys; ++k) {
        const TableRef& t = keyTables[size_t(tableOf[size_t(k)])];
        if (nullAt[size_t(k)])
            sql += ", " + QuoteIdent(t.alias) + "." + t.rowid + " AS " + QuoteIdent("__n" + std::to_string(k));
    }
    return sql;
}

std::string RowKeys::KeyColumnNames() const {
    std::string names;
    for (int k = 0; k < nKeys; ++k) names += (k ? ", " : "") + QuoteIdent("__k" + std::to_string(k));
    for (int k = 0; k < nKeys; ++k)
        if (nullAt[size_t(k)]) names += ", " + QuoteIdent("__n" + std::to_string(k));
    return names;
}

std::vector<std::pair<std::string, bool>> RowKeys::KeyTerms(std::vector<NullTie>* ties, int first) const {
    std::vector<std::pair<std::string, bool>> terms;
    for (size_t t = 0; t < keyTables.size(); ++t) {
        const std::string q = QuoteIdent(keyTables[t].alias) + ".";
        bool mayBeNull = false;
        NullTie tie;
        for (int k = firstOf[t]; k < firstOf[t + 1]; ++k) {
            tie.keys.push_back(first + int(terms.size()));
            terms.emplace_back(q + ColumnOf(*this, k), false);
            mayBeNull = mayBeNull || nullAt[size_t(k)];
        }
        // A key that cannot be Null orders its table totally. A rowid term, with its tie, is added
        // only after a nullable key.
        if (!mayBeNull) continue;
        tie.rowid = first + int(terms.size());
        terms.emplace_back(q + keyTables[t].rowid, false);
        if (ties) ties->push_back(std::move(tie));
    }
    return terms;
}

std::vector<int> RowKeys::KeyTermColumns() const {
    std::vector<int> at;
    for (size_t t = 0; t < keyTables.size(); ++t) {
        int rowid = 0;
        for (int k = firstOf[t]; k < firstOf[t + 1]; ++k) {
            at.push_back(k);
            // Every rowid slot of one table holds that table's rowid, so the last slot found
            // serves. This mirrors KeyTerms term for term.
            if (nullAt[size_t(k)]) rowid = nullAt[size_t(k)];
        }
        if (rowid) at.push_back(rowid);
    }
    return at;
}

}  // namespace dao::detail
