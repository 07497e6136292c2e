// Jet SQL to SQLite: tokenizer, expression parser and statement rewriter.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dao::detail {

struct Token {
    enum Kind { Ident, QuotedIdent, String, Number, Date, Op, End };
    Kind kind = End;
    std::string text;  // identifier name (unquoted), string value, number text, date serial text, operator
    size_t pos = 0;
    bool Is(const char* keyword) const;  // identifier equal to keyword, case-insensitive
    bool IsOp(const char* op) const { return kind == Op && text == op; }
};

// Splits Jet SQL into tokens; 3075 for an unterminated literal or name.
std::vector<Token> Tokenize(std::string_view sql);

// What the translator asks of the database it translates for.
class SchemaResolver {
public:
    virtual ~SchemaResolver() = default;
    // A table name as written to the SQLite schema and table it stands for
    // (links resolve to their attached source). False when unknown.
    virtual bool ResolveTable(const std::string& name, std::string* schema, std::string* table) = 0;
    // DAO type of a column (0 when unknown); size set when known.
    virtual short ColumnType(const std::string& schema, const std::string& table, const std::string& column,
                             long* size) = 0;
    // Column names of the primary index, in order; empty when none.
    virtual std::vector<std::string> PrimaryKey(const std::string& schema, const std::string& table) = 0;
    // The name that reaches a table's hidden row key: "rowid" unless a
    // column of the table has taken that name.
    virtual std::string RowidName(const std::string& schema, const std::string& table) {
        (void)schema;
        (void)table;
        return "rowid";
    }
    // The name of what tells the table's rows apart: its primary key when
    // that is one column, else the hidden row key.
    virtual std::string KeyName(const std::string& schema, const std::string& table) {
        return RowidName(schema, table);
    }
    // What names the table's rows for good: its primary key's columns (one
    // or several), else those of a UNIQUE index, else the hidden row key. A
    // key that is not the rowid may hold Null (SQLite lets it, several
    // times): in a table with a rowid such rows are told apart by it.
    struct KeyColumn {
        std::string name;  // as SQL names it (quoted)
        bool mayBeNull = false;
        std::string collation = "BINARY";  // as the key's index compares it: values it takes as one are one key
    };
    virtual std::vector<KeyColumn> KeyColumns(const std::string& schema, const std::string& table) {
        return {{RowidName(schema, table), false}};
    }
    // The column is the table's key of one column, stored in an index of its
    // own comparison (BINARY), and its values order the same by the one
    // comparison of text: an order on it need not name that comparison, and
    // the index gives it without a sort.
    virtual bool KeyOrdersAlike(const std::string& schema, const std::string& table, const std::string& column) {
        (void)schema;
        (void)table;
        (void)column;
        return false;
    }
};

struct TableRef {
    std::string written;  // the name in the statement
    std::string alias;    // the name columns are qualified with in the output SQL
    std::string schema;   // SQLite schema ("main", "lnk1" ...)
    std::string table;    // SQLite table name
    std::string rowid = "rowid";  // the name of its hidden row key (RowidName); "" when it has none
    std::string key = "rowid";    // its one-column key, else the rowid (KeyName)
    // What record sets find its rows by (KeyColumns); keyIsRowid: that is the
    // rowid itself (by the hidden name or its alias).
    std::vector<SchemaResolver::KeyColumn> keyColumns{{"rowid", false}};
    bool keyIsRowid = true;
    // Nothing but the rowid names its rows (no key at all): SQLite may give
    // a rowid freed again, to another row.
    bool rowidNamed = false;
    bool subquery = false;
    bool outer = false;  // joined so that it may match no row (its columns Null)
};

struct SelectInfo {
    std::string sql;  // the whole SQLite statement
    // The same statement with the columns that rows are made distinct on left
    // as written, without the comparison given to them: SQLite tells where such
    // a column comes from and how it is declared only there. Empty when sql
    // tells it itself.
    std::string describeSql;
    std::string distinct;
    std::vector<std::string> items;      // translated select items (with AS where named)
    std::vector<std::string> itemNames;  // output names; "*" or "T.*" for stars
    std::vector<short> itemTypes;        // DAO type hints (0 unknown)
    std::vector<long> itemSizes;
    std::string from, where, groupBy, having, orderBy, limit;
    bool keyOrder = false;  // orderBy is the first table's key, ascending, put there for want of one
    // Terms of orderBy that name a text key bare, to walk its own index
    // (BINARY), because the key's values ordered the same by the one
    // comparison when the statement was read (KeyOrdersAlike). That holds
    // only while no key has both a capital and a small letter: whoever runs
    // the statement later checks it again (IndexOrderHolds).
    struct IndexOrder {
        std::string term;  // as orderBy writes it, without DESC
        std::string schema, table, column;
    };
    std::vector<IndexOrder> indexOrder;
    std::vector<TableRef> tables;
    bool aggregate = false;  // aggregates, GROUP BY, DISTINCT, UNION or TOP: rows are not base-table rows
    bool keyable = false;    // every row maps to one row of each base table
    std::string into;        // SELECT ... INTO target
};

enum class StmtKind { Select, SelectInto, Insert, Update, Delete, CreateTable, CreateIndex, AlterTable, DropTable, DropIndex };

struct ColumnDef {
    std::string name;
    short type = 10;
    long size = 255;
    bool autoIncrement = false;
    bool notNull = false;
    bool primary = false;
    bool unique = false;
    std::string constraintName;
};

struct ConstraintDef {
    std::string name;
    bool primary = false;
    bool unique = false;
    std::vector<std::string> columns;
};

struct Statement {
    StmtKind kind = StmtKind::Select;
    std::string sql;  // translated SQL for Select, Insert, Update, Delete
    SelectInfo select;
    std::string table;  // target table as written
    std::vector<ColumnDef> columns;
    std::vector<ConstraintDef> constraints;
    std::string indexName;
    std::vector<std::pair<std::string, bool>> indexColumns;  // name, descending
    bool unique = false, primary = false, disallowNull = false, ignoreNull = false;
    enum AlterOp { AddColumn, DropColumn, AddConstraint, DropConstraint } alterOp = AddColumn;
    std::string dropName;
};

Statement TranslateStatement(std::string_view sql, SchemaResolver* resolver);
// A Jet criterion (WHERE clause text without WHERE) as an SQLite condition.
// stripQualifiers turns T.F into F (criteria on a record set's own columns);
// tables: those the columns are of, whose declared types decide how a field
// compares (text by the one comparison), as in a statement's WHERE.
std::string TranslateCriteria(std::string_view criteria, SchemaResolver* resolver, bool stripQualifiers,
                              std::vector<TableRef> tables = {});

std::string QuoteIdent(std::string_view name);
std::string QuoteString(std::string_view text);

}  // namespace dao::detail
