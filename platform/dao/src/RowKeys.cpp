#include "RowKeys.h"

namespace dao::detail {

void RowKeys::SetTables(const std::vector<TableRef>& tables) {
    keyTables = tables;
    nKeys = keyWidth = int(tables.size());
    nullAt.clear();
    for (const TableRef& t : keyTables) nullAt.push_back(t.keyMayBeNull ? keyWidth++ : 0);
}

std::string RowKeys::KeyMatch(int k, const std::string& qualifier, int i, int j, bool outer) const {
    const TableRef& t = keyTables[size_t(k)];
    const std::string key = qualifier + t.key;
    if (!nullAt[size_t(k)]) return key + (outer ? " IS ?" : " = ?") + std::to_string(i);
    // Two seeks SQLite joins (MULTI-INDEX OR): the key's index, or the rowid.
    return "(" + key + " = ?" + std::to_string(i) + " OR (" + key + " IS NULL AND " + qualifier + t.rowid +
           (outer ? " IS ?" : " = ?") + std::to_string(j) + "))";
}

void RowKeys::BindKey(sqlite3_stmt* st, int k, int i, int j, int64_t v) const {
    int64_t rowid = 0;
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
    for (int k = 0; k < nKeys; ++k)
        where += (k ? " AND " : "") +
                 KeyMatch(k, QuoteIdent(keyTables[size_t(k)].alias) + ".", k + 1, nullAt[size_t(k)] + 1, k > 0);
    return where;
}

std::string RowKeys::KeyColumns() const {
    std::string sql;
    for (int k = 0; k < nKeys; ++k) {
        const TableRef& t = keyTables[size_t(k)];
        sql += (k ? ", " : "") + QuoteIdent(t.alias) + "." + t.key + " AS " + QuoteIdent("__k" + std::to_string(k));
    }
    for (int k = 0; k < nKeys; ++k) {
        const TableRef& t = keyTables[size_t(k)];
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

std::vector<std::pair<std::string, bool>> RowKeys::KeyTerms() const {
    std::vector<std::pair<std::string, bool>> terms;
    for (const TableRef& t : keyTables) {
        terms.emplace_back(QuoteIdent(t.alias) + "." + t.key, false);
        if (t.keyMayBeNull) terms.emplace_back(QuoteIdent(t.alias) + "." + t.rowid, false);
    }
    return terms;
}

}  // namespace dao::detail
