// The statements a record set's source runs: its select with the keys of
// its rows, and its order made total so that, its read let go, it goes on
// after the last row it produced instead of counting rows again.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "Source.h"

namespace dao::detail {

std::string BuildSelect(const SelectInfo& si, const RowKeys* keys, bool order, const std::string& keyWhere,
                        bool keysOnly, const std::vector<std::pair<std::string, bool>>* orderCols) {
    const bool withKeys = keys && keys->nKeys > 0;
    std::string sql = "SELECT " + si.distinct;
    if (!keysOnly)
        for (size_t i = 0; i < si.items.size(); ++i) sql += (i ? ", " : "") + si.items[i];
    if (withKeys) sql += (keysOnly ? "" : ", ") + keys->KeyColumns();
    if (orderCols)
        for (size_t i = 0; i < orderCols->size(); ++i)
            sql += ", " + (*orderCols)[i].first + " AS " + QuoteIdent("__o" + std::to_string(i));
    if (!si.from.empty()) sql += " FROM " + si.from;
    if (!keyWhere.empty()) sql += " WHERE " + keyWhere;
    else if (!si.where.empty()) sql += " WHERE " + si.where;
    if (!si.groupBy.empty()) sql += " GROUP BY " + si.groupBy;
    if (!si.having.empty()) sql += " HAVING " + si.having;
    if (order && !si.orderBy.empty()) {
        sql += " ORDER BY " + si.orderBy;
        // Rows equal on the sort keys come in the order of their keys, however
        // the sort is carried out.
        if (withKeys)
            for (const auto& term : keys->KeyTerms()) sql += ", " + term.first;
    }
    if (order && !si.limit.empty()) sql += " LIMIT " + si.limit;
    return sql;
}

// A statement of keys only has no name of its own in its select list: a
// name in its ORDER BY is the table's column, as in WHERE.
bool SortTerms(const SelectInfo& si, std::vector<std::pair<std::string, bool>>& terms) {
    terms.clear();
    const std::string& o = si.orderBy;
    std::vector<std::string> parts;
    size_t from = 0;
    int depth = 0;
    for (size_t i = 0; i <= o.size(); ++i) {
        const char c = i < o.size() ? o[i] : ',';
        if (c == '"' || c == '\'' || c == '[' || c == '`') {
            const char close = c == '[' ? ']' : c;
            const size_t end = o.find(close, i + 1);
            if (end == std::string::npos) return false;
            i = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            parts.push_back(TrimSpaces(o.substr(from, i - from)));
            from = i + 1;
        }
    }
    for (std::string t : parts) {
        const auto endsWith = [&](const char* word) {
            const size_t n = std::strlen(word);
            if (t.size() <= n || !std::isspace(static_cast<unsigned char>(t[t.size() - n - 1]))) return false;
            for (size_t k = 0; k < n; ++k)
                if (std::toupper(static_cast<unsigned char>(t[t.size() - n + k])) != word[k]) return false;
            return true;
        };
        bool desc = false;
        if (endsWith("DESC")) desc = true, t = TrimSpaces(t.substr(0, t.size() - 4));
        else if (endsWith("ASC")) t = TrimSpaces(t.substr(0, t.size() - 3));
        if (t.empty() || endsWith("FIRST") || endsWith("LAST")) return false;
        if (std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) return false;
        terms.emplace_back(t, desc);
    }
    return !terms.empty();
}

std::vector<std::string> QueryPlan(sqlite3* db, const std::string& sql) {
    std::vector<std::string> steps;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* detail = sqlite3_column_text(st, 3);
            steps.emplace_back(detail ? reinterpret_cast<const char*>(detail) : "");
        }
    sqlite3_finalize(st);
    return steps;
}

namespace {

// The table of sel whose column an ORDER BY term names ("alias"."column",
// or "column" of the one table; with or without a comparison of its own),
// the column in *column; null when the term is anything else.
const TableRef* TableOfTerm(const SelectInfo& sel, const std::string& term, std::string* column) {
    std::vector<Token> t;
    try {
        t = Tokenize(term);  // a name in double quotes is a string to Jet: its text is the name
    } catch (const DaoError&) {
        return nullptr;
    }
    const auto name = [&](size_t i) {
        return i < t.size() && ((t[i].kind == Token::String && term[t[i].pos] == '"') || t[i].kind == Token::Ident);
    };
    size_t i = 0;
    const TableRef* table = sel.tables.size() == 1 ? &sel.tables[0] : nullptr;
    if (name(0) && t[1].IsOp(".") && name(2)) {
        table = nullptr;
        for (const TableRef& r : sel.tables)
            if (EqualsNoCase(r.alias, t[0].text)) table = &r;
        *column = t[2].text;
        i = 3;
    } else if (name(0)) {
        *column = t[0].text;
        i = 1;
    } else {
        return nullptr;
    }
    if (t[i].Is("COLLATE") && t[i + 1].kind == Token::Ident) i += 2;
    return t[i].kind == Token::End ? table : nullptr;
}

// The column of statement st that holds the value of an ORDER BY term of
// sel, -1 when none does: a term that names a column of one of its tables
// is held by a column that is that column itself.
int ColumnOfTerm(sqlite3_stmt* st, const SelectInfo& sel, const std::string& term) {
    std::string column;
    const TableRef* table = TableOfTerm(sel, term, &column);
    if (!table) return -1;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const char* schema = sqlite3_column_database_name(st, c);
        const char* tableName = sqlite3_column_table_name(st, c);
        const char* origin = sqlite3_column_origin_name(st, c);
        if (schema && tableName && origin && EqualsNoCase(schema, table->schema) && EqualsNoCase(tableName, table->table) &&
            EqualsNoCase(origin, column))
            return c;
    }
    return -1;
}

// Whether the plan reaches table t by equality on every column of a unique
// index: one row of it at most for each row of the tables before it, so its
// key adds nothing to an order made total by theirs (and a term of it after
// a walked index would cost a sort). IN, IS and OR show as equality there too
// and may match several rows: a statement with one keeps every key.
bool OneRowEach(Core& core, const SelectInfo& sel, const TableRef& t, const std::vector<std::string>& plan) {
    try {
        for (const std::string* clause : {&sel.from, &sel.where})
            for (const Token& token : Tokenize(*clause))
                if (token.Is("IN") || token.Is("IS") || token.Is("OR")) return false;
    } catch (const DaoError&) {
        return false;
    }
    const std::string* line = nullptr;
    for (const std::string& step : plan)
        for (const std::string how : {"SEARCH ", "SCAN "})
            if (step.rfind(how + t.alias, 0) == 0 &&
                (step.size() == how.size() + t.alias.size() || step[how.size() + t.alias.size()] == ' ')) {
                if (line) return false;  // the alias twice: not told apart
                line = &step;
            }
    const std::string search = "SEARCH " + t.alias + " USING ";
    if (!line || line->rfind(search, 0) != 0 || line->back() != ')') return false;
    const size_t open = line->rfind(" (");
    if (open == std::string::npos || open < search.size()) return false;
    const std::string index = line->substr(search.size(), open - search.size());
    std::vector<std::string> equal;  // the columns of "col=?"
    const std::string constraints = line->substr(open + 2, line->size() - open - 3);
    for (size_t from = 0; from <= constraints.size();) {
        size_t end = constraints.find(" AND ", from);
        if (end == std::string::npos) end = constraints.size();
        const std::string c = constraints.substr(from, end - from);
        if (c.size() > 2 && c.compare(c.size() - 2, 2, "=?") == 0) equal.push_back(c.substr(0, c.size() - 2));
        from = end + 5;
    }
    const auto bound = [&](const std::string& column) {
        return std::any_of(equal.begin(), equal.end(), [&](const std::string& e) { return EqualsNoCase(e, column); });
    };
    const TableInfo& ti = core.Info(t.schema, t.table);
    std::vector<std::string> columns;
    if (index == "INTEGER PRIMARY KEY") {
        columns = {"rowid"};
    } else if (index == "PRIMARY KEY") {
        columns = ti.pk;
    } else {
        for (const char* kind : {"INDEX ", "COVERING INDEX "})
            if (index.rfind(kind, 0) == 0)
                for (const IndexInfo& ix : ti.indexes)
                    if (ix.unique && ix.whole && ix.sqliteName == index.substr(std::strlen(kind)))
                        for (const auto& c : ix.columns) columns.push_back(c.first);
    }
    return !columns.empty() && std::all_of(columns.begin(), columns.end(), bound);
}

// The first table as the FROM clause opens, "" where it opens otherwise
// (a subquery, an outer join).
std::string FirstNamed(const Source& src) {
    if (src.keyTables.empty()) return {};
    const TableRef& t = src.keyTables[0];
    const std::string named = QuoteIdent(t.schema) + "." + QuoteIdent(t.table) + " AS " + QuoteIdent(t.alias);
    const std::string& from = src.sel.from;
    if (t.subquery || t.outer || from.compare(0, named.size(), named) != 0 ||
        (from.size() > named.size() && from[named.size()] != ' '))
        return {};
    return named;
}

}  // namespace

std::string ScannedForSort(sqlite3* db, const Source& src, const std::string& sql,
                           const std::function<std::string(const SelectInfo&)>& build) {
    const std::string named = FirstNamed(src);
    if (named.empty() || src.sel.orderBy.empty()) return {};
    const std::vector<std::string> plan = QueryPlan(db, sql);
    // An index walked whole, not covering: each row read from the table at random.
    const std::string walk = "SCAN " + src.keyTables[0].alias + " USING INDEX ";
    if (plan.empty() || plan[0].rfind(walk, 0) != 0 ||
        std::find(plan.begin(), plan.end(), "USE TEMP B-TREE FOR ORDER BY") == plan.end())
        return {};
    SelectInfo scan = src.sel;
    scan.from = named + " NOT INDEXED" + src.sel.from.substr(named.size());
    std::string scanned = build(scan);
    const std::vector<std::string> now = QueryPlan(db, scanned);
    if (now.size() != plan.size() || now[0] != "SCAN " + src.keyTables[0].alias ||
        !std::equal(now.begin() + 1, now.end(), plan.begin() + 1))
        return {};
    return scanned;
}

std::string HeadSql(const Source& src, size_t rows, size_t firstRows) {
    const std::string limit = " LIMIT " + std::to_string(rows);
    if (!firstRows) return BuildSelect(src.sel, &src, true, {}) + limit;
    const SelectInfo& sel = src.sel;
    if (src.keyTables.size() < 2 || sel.tables.size() != src.keyTables.size() || sel.aggregate || !sel.distinct.empty() ||
        !sel.groupBy.empty())
        return {};
    const TableRef& t = src.keyTables[0];
    const std::string named = FirstNamed(src);
    if (named.empty()) return {};
    std::vector<std::pair<std::string, bool>> terms;
    if (!SortTerms(sel, terms)) return {};
    for (const auto& term : terms) {
        std::string column;
        const TableRef* of = TableOfTerm(sel, term.first, &column);
        if (!of || !EqualsNoCase(of->alias, t.alias)) return {};
    }
    // The first table's keys (and its rowid where one may be Null) order its rows totally.
    std::string order = sel.orderBy;
    const std::vector<std::pair<std::string, bool>> keyTerms = src.KeyTerms();
    bool tie = false;
    for (int k = 0; k < src.KeysOf(0); ++k) tie = tie || src.nullAt[size_t(k)];
    for (size_t i = 0; i < size_t(src.KeysOf(0)) + tie; ++i) order += ", " + keyTerms[i].first;
    // Those rows are found by their keys alone (a sort of whole rows costs
    // as much as the join), then read and joined.
    std::string picks, match;
    std::vector<std::string> by;
    if (!t.rowid.empty()) by.push_back(QuoteIdent(t.alias) + "." + t.rowid);
    else
        for (const auto& key : t.keyColumns) by.push_back(QuoteIdent(t.alias) + "." + key.name);
    for (size_t i = 0; i < by.size(); ++i) {
        const std::string h = QuoteIdent("__h" + std::to_string(i));
        picks += (i ? ", " : "") + by[i] + " AS " + h;
        match += (i ? " AND " : "") + by[i] + " = \"__head\"." + h;
    }
    SelectInfo head = sel;
    head.from = "(SELECT " + picks + " FROM " + named + " ORDER BY " + order + " LIMIT " + std::to_string(firstRows) +
                ") AS \"__head\" CROSS JOIN " + named + " ON " + match + sel.from.substr(named.size());
    return BuildSelect(head, &src, true, {}) + limit;
}

// A forward-only stream that loses its read (a transaction begun after
// another program's commit lets it go) must go on after the last row it
// produced, which a count of rows does not find once rows before it are gone
// or added. Its sort is made total by each table's own key (the rowid of a
// table without one; and its rowid after a key that may be Null). A key the
// sort has already, by the key's own comparison, is not sorted on again:
// SQLite would sort again for a second term of a column that may be Null.
namespace {

// How a key column the sort leaves out, and the rowid after a key that may
// be Null, run beside the table's key column before them, as an index walked
// one way or the other gives them: rising whatever that column does (walked
// forwards), in its direction (walked backwards), or against it (an index
// that falls, walked backwards to rise).
enum class Beside { Following, Against, Rising };

bool Falls(Beside beside, bool desc) { return beside == Beside::Rising ? false : (beside == Beside::Against) != desc; }

// OrderForResume's order; nullsByRowid: the rowid follows a key that may be
// Null, else such a key is a key term as the others.
// plan: the stream's own, which the statement made must keep; asked here
// the first time it is needed, and kept for the next try.
bool OrderedForResume(Core& core, Source& src, sqlite3_stmt*& st, std::vector<std::string>& plan, bool nullsByRowid,
                      Beside beside) {
    const SelectInfo& sel = src.sel;
    std::vector<std::pair<std::string, bool>> terms;
    if (!sel.keyable || !sel.limit.empty() || !sel.distinct.empty() || sqlite3_bind_parameter_count(st) != 0 ||
        !SortTerms(sel, terms))
        return false;
    if (plan.empty()) plan = QueryPlan(core.db, src.streamSql);
    const size_t sorted = terms.size();
    std::vector<int> keyTerms;
    std::vector<KeyPool::Fold> folds;  // as terms
    std::vector<NullTie> ties;
    bool nullKeys = false;  // a key term may be Null
    bool rowidOnly = false;  // a table without a key: its rowid names its rows
    for (const TableRef& t : sel.tables) {
        if (t.subquery) return false;
        nullKeys = nullKeys || t.outer;
        if (sel.tables.size() > 1 && OneRowEach(core, sel, t, plan)) continue;
        const TableInfo& ti = core.Info(t.schema, t.table);
        bool nullable = false;
        NullTie tie;
        // The key's columns: its primary key's, else those of the UNIQUE index that names its rows.
        std::vector<std::string> key = ti.pk;
        if (key.empty() && !t.keyIsRowid)
            for (const auto& kc : t.keyColumns)
                for (const auto& c : ti.cols)
                    if (QuoteIdent(c.name) == kc.name) key.push_back(c.name);
        if (key.empty()) {
            rowidOnly = true;
            keyTerms.push_back(int(terms.size()));
            terms.emplace_back(QuoteIdent(t.alias) + "." + ti.rowid, false);
        }
        bool desc = false;  // the direction of the key column before
        for (const std::string& k : key) {
            const std::string named = QuoteIdent(t.alias) + "." + QuoteIdent(k);
            const char* collation = nullptr;
            sqlite3_table_column_metadata(core.db, t.schema.c_str(), t.table.c_str(), k.c_str(), nullptr, &collation,
                                          nullptr, nullptr, nullptr);
            const std::string own = collation ? std::string(" COLLATE ") + collation : std::string();
            const auto is = [&](const std::string& term, const std::string& as) {
                return EqualsNoCase(term, as) || (!own.empty() && EqualsNoCase(term, as + own));
            };
            size_t at = 0;
            while (at < sorted && !is(terms[at].first, named) && !(sel.tables.size() == 1 && is(terms[at].first, QuoteIdent(k))))
                ++at;
            if (at == sorted) terms.emplace_back(named, Falls(beside, desc)), at = terms.size() - 1;
            desc = terms[at].second;
            // A key column that may be Null orders no two Null rows: the rowid after the key does.
            bool keyMayBeNull = false;
            for (const auto& c : t.keyColumns) keyMayBeNull = keyMayBeNull || (c.mayBeNull && c.name == QuoteIdent(k));
            const bool mayBeNull = nullsByRowid && keyMayBeNull;
            if (!mayBeNull) keyTerms.push_back(int(at));
            folds.resize(terms.size(), KeyPool::Fold::None);
            folds[at] = KeyPool::FoldOf(collation ? collation : "");
            nullable = nullable || mayBeNull;
            nullKeys = nullKeys || (keyMayBeNull && !mayBeNull);
            tie.keys.push_back(int(at));
        }
        if (nullable) {
            tie.rowid = int(terms.size());
            keyTerms.push_back(tie.rowid);
            terms.emplace_back(QuoteIdent(t.alias) + "." + t.rowid, Falls(beside, desc));
            ties.push_back(std::move(tie));
        }
    }
    SelectInfo ordered = sel;
    for (size_t i = sorted; i < terms.size(); ++i) ordered.orderBy += ", " + terms[i].first + (terms[i].second ? " DESC" : "");
    // A term whose value a column already holds is read there: a million
    // rows carry no copy of their key (nor sort it along).
    std::vector<int> at;
    std::vector<std::pair<std::string, bool>> extra;
    for (const auto& term : terms) {
        const int c = ColumnOfTerm(st, sel, term.first);
        at.push_back(c >= 0 ? c : sqlite3_column_count(st) + int(extra.size()));
        if (c < 0) extra.push_back(term);
    }
    const std::string sql = BuildSelect(ordered, nullptr, true, {}, false, &extra);
    if (plan.empty() || QueryPlan(core.db, sql) != plan) return false;
    sqlite3_stmt* made = nullptr;
    if (sqlite3_prepare_v2(core.db, sql.c_str(), -1, &made, nullptr) != SQLITE_OK) {
        sqlite3_finalize(made);
        return false;
    }
    sqlite3_finalize(st);
    st = made;
    src.streamSql = sql;
    src.order = std::move(terms);
    src.orderCols = int(src.order.size());
    src.orderAt = std::move(at);
    src.extraTerms = std::move(extra);
    // Rows move past the place when a term that is no key comes before a key term.
    std::vector<bool> isKey(src.order.size(), false);
    for (int t : keyTerms) isKey[size_t(t)] = true;
    for (const NullTie& tie : ties)
        for (int k : tie.keys) isKey[size_t(k)] = true;
    const int lastKey = keyTerms.empty() ? 0 : *std::max_element(keyTerms.begin(), keyTerms.end());
    src.rowsMove = std::find(isKey.begin(), isKey.begin() + lastKey, false) != isKey.begin() + lastKey;
    src.keyTerms = std::move(keyTerms);
    folds.resize(src.order.size(), KeyPool::Fold::None);
    src.termFolds = std::move(folds);
    src.nullTies = std::move(ties);
    src.countable = nullKeys;
    src.rowidOnly = rowidOnly;
    return true;
}

}  // namespace

bool OrderForResume(Core& core, Source& src, sqlite3_stmt*& st) {
    // A rowid after a key that may be Null runs as the key's index gives it,
    // which the plan tells; where none keeps the plan, a row of Null key goes
    // on by count.
    std::vector<std::string> plan;
    for (const bool nullsByRowid : {true, false})
        for (const Beside beside : {Beside::Following, Beside::Rising, Beside::Against})
            if (OrderedForResume(core, src, st, plan, nullsByRowid, beside)) return true;
    return false;
}

std::string ResumeSql(const Source& s) {
    std::vector<NullTie> ties;
    const std::vector<std::pair<std::string, bool>> terms = s.ResumeTerms(ties);
    if (s.order.empty() || s.lastRow.size() != terms.size()) return {};
    std::vector<bool> unused(terms.size(), false);
    for (const NullTie& tie : ties) unused[size_t(tie.rowid)] = s.TieUnused(tie);
    // The sort's terms, then the keys (rising, each followed by its rowid
    // where it may be Null): the rows after the last one read are those
    // after it in the first term that differs. NULL comes first when rising
    // and last when falling, as SQLite sorts.
    std::string after;
    for (size_t i = terms.size(); i-- > 0;) {
        const bool last = s.forwardOnly && i + 1 == terms.size();
        if (unused[i]) {
            // The key names the row alone: its rowid may be another now (a
            // refill, a VACUUM), and every row of that key is the same row.
            after = last ? "1" : after.empty() ? "0" : after;
            continue;
        }
        const std::string& t = terms[i].first;
        const bool desc = terms[i].second;
        const std::string v = "?" + std::to_string(i + 1);
        const bool null = sqlite3_value_type(s.lastRow[i]) == SQLITE_NULL;
        std::string beyond = null ? (desc ? "" : "(" + t + ") IS NOT NULL")
                                  : desc ? "((" + t + ") < " + v + " OR (" + t + ") IS NULL)" : "(" + t + ") > " + v;
        const std::string same = null ? "(" + t + ") IS NULL" : "(" + t + ") = " + v;
        // A forward-only stream stands on its last row again, when it is still there.
        if (last) beyond = beyond.empty() ? same : "(" + beyond + " OR " + same + ")";
        if (!after.empty()) {
            const std::string tie = same + " AND (" + after + ")";
            beyond = beyond.empty() ? tie : beyond + " OR (" + tie + ")";
        }
        after = beyond.empty() ? "0" : beyond;
    }
    // The first term bounds the walk, so that an index on it seeks to the row.
    const bool null0 = sqlite3_value_type(s.lastRow[0]) == SQLITE_NULL;
    const std::string& t0 = terms[0].first;
    std::string bound;
    if (!terms[0].second && !null0) bound = "(" + t0 + ") >= ?1 AND ";
    else if (terms[0].second && null0) bound = "(" + t0 + ") IS NULL AND ";
    SelectInfo sel = s.sel;
    const std::string cond = bound + "(" + after + ")";
    sel.where = sel.where.empty() ? cond : "(" + sel.where + ") AND " + cond;
    sel.orderBy.clear();
    for (const auto& [t, desc] : s.order) sel.orderBy += (sel.orderBy.empty() ? "" : ", ") + t + (desc ? " DESC" : "");
    if (s.forwardOnly) return BuildSelect(sel, nullptr, true, {}, false, &s.extraTerms);
    return BuildSelect(sel, &s, true, {}, true, &s.order);
}

std::vector<std::pair<std::string, bool>> Source::ResumeTerms(std::vector<NullTie>& ties) const {
    std::vector<std::pair<std::string, bool>> terms = order;
    ties = nullTies;
    if (!forwardOnly)
        for (auto& term : KeyTerms(&ties, int(order.size()))) terms.push_back(std::move(term));
    return terms;
}

bool Source::TieUnused(const NullTie& tie) const {
    for (int k : tie.keys)
        if (size_t(k) >= lastRow.size() || sqlite3_value_type(lastRow[size_t(k)]) == SQLITE_NULL) return false;
    return true;
}

bool IndexOrderHolds(Core& core, const SelectInfo& sel, const std::vector<std::pair<std::string, bool>>& terms,
                     const std::vector<sqlite3_value*>& lastRow) {
    for (const SelectInfo::IndexOrder& io : sel.indexOrder) {
        int letters = core.KeyLetters(io.schema, io.table, io.column);
        if (letters < 0) return false;
        // The walk goes on from the last row's value, which may be gone: it
        // must order among the keys as they order among themselves.
        for (size_t i = 0; i < terms.size() && i < lastRow.size(); ++i)
            if (terms[i].first == io.term && sqlite3_value_type(lastRow[i]) == SQLITE_TEXT)
                letters |= TextLetters(std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(lastRow[i])),
                                                        size_t(sqlite3_value_bytes(lastRow[i]))));
        if (letters == 3) return false;
    }
    return true;
}

bool Source::IndexOrderHolds() { return detail::IndexOrderHolds(*core, sel, order, lastRow); }

std::string ComparedTerm(const SelectInfo& sel, const std::string& term) {
    for (const SelectInfo::IndexOrder& io : sel.indexOrder)
        if (io.term == term) return term + " COLLATE " + kTextCollation;
    return term;
}

namespace {

std::string OrderBy(const std::vector<std::pair<std::string, bool>>& terms) {
    std::string orderBy;
    for (const auto& [t, desc] : terms) orderBy += (orderBy.empty() ? "" : ", ") + t + (desc ? " DESC" : "");
    return orderBy;
}

}  // namespace

void OrderByComparison(SelectInfo& sel) {
    std::vector<std::pair<std::string, bool>> terms;
    if (SortTerms(sel, terms)) {
        for (auto& term : terms) term.first = ComparedTerm(sel, term.first);
        sel.orderBy = OrderBy(terms);
        // No statement of a UNION walks a key's index (the translator's
        // rule): the select's text is its clauses.
        sel.sql = BuildSelect(sel, nullptr, true, {});
    }
    sel.indexOrder.clear();
}

void Source::OrderByComparison() {
    if (orderCols > 0) {
        // The terms as the comparison orders, then as they were: the values
        // are the same, the rows the last one stood among are after it as
        // before, and the order stays total. A rowid that only tells rows of
        // Null key apart is left out of the compared terms: a refill gives
        // rowids anew, and rows of equal compared key go on in the order of
        // their own key, as before.
        std::vector<size_t> copied;
        for (size_t i = 0; i < order.size(); ++i)
            if (std::none_of(nullTies.begin(), nullTies.end(), [&](const NullTie& t) { return size_t(t.rowid) == i; }))
                copied.push_back(i);
        const int n = int(copied.size());
        std::vector<std::pair<std::string, bool>> terms;
        for (size_t i : copied) terms.emplace_back(ComparedTerm(sel, order[i].first), order[i].second);
        terms.insert(terms.end(), order.begin(), order.end());
        order = std::move(terms);
        orderCols = int(order.size());
        if (!lastRow.empty()) {
            std::vector<sqlite3_value*> again;
            for (size_t i : copied) again.push_back(sqlite3_value_dup(lastRow[i]));
            lastRow.insert(lastRow.begin(), again.begin(), again.end());
            if (std::find(lastRow.begin(), lastRow.end(), nullptr) != lastRow.end()) ForgetLastRow();
        }
        if (!orderAt.empty()) {
            std::vector<int> at;
            for (size_t i : copied) at.push_back(orderAt[i]);
            orderAt.insert(orderAt.begin(), at.begin(), at.end());
        }
        for (int& k : keyTerms) k += n;
        termFolds.insert(termFolds.begin(), size_t(n), KeyPool::Fold::None);
        for (NullTie& tie : nullTies) {
            tie.rowid += n;
            for (int& k : tie.keys) k += n;
        }
        sel.orderBy = OrderBy(order);
        sel.indexOrder.clear();
    } else {
        detail::OrderByComparison(sel);
    }
    if (forwardOnly) {
        streamSql = BuildSelect(sel, nullptr, true, {}, false, &extraTerms);
    } else if (keysOnly) {
        const auto keysOf = [&](const SelectInfo& of) {
            return BuildSelect(of, this, true, {}, true, orderCols ? &order : nullptr);
        };
        streamSql = keysOf(sel);
        if (std::string scanned = ScannedForSort(core->db, *this, streamSql, keysOf); !scanned.empty())
            streamSql = std::move(scanned);
    } else {
        streamSql = BuildSelect(sel, this, true, {});
    }
    sqlite3_stmt* made = nullptr;
    const int rc = sqlite3_prepare_v2(core->db, streamSql.c_str(), -1, &made, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(made);
        RaiseSqlite(core->db, rc, name);
    }
    if (fromStart && fromStart != stream) sqlite3_finalize(fromStart);
    sqlite3_finalize(stream);
    stream = made;
    fromStart = nullptr;
}

}  // namespace dao::detail
