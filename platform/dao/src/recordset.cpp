// Record sets.
//
// A record set over base-table rows (a table, or a query without grouping) is
// a keyset: the query runs once as a stream that also yields the key of each
// base table (its one-column primary key, else its rowid), and rows are
// identified by those keys. Reading forward takes the
// values straight from the stream; any other access re-reads the row by its
// keys, so a dynaset sees later changes to its rows and a million-row scan
// never holds more than the keys. Grouped and computed results are kept in
// memory as they are read. Forward-only record sets only stream.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_set>

#include "cursor.h"

namespace dao::detail {

// Suspends every registered source, passing readAhead on, and resets each cursor's fetch statement
// so it stops mid-step. Each cursor is then set to NoRow, so its next access loads the row again
// rather than reading from a reset statement.
void Core::SuspendStreams(bool readAhead) {
    for (Source* s : sources) s->Suspend(readAhead);
    for (Cursor* c : cursors) {
        if (c->fetch) sqlite3_reset(c->fetch);
        c->mode = Cursor::NoRow;
    }
}

// Each source registered in the core is asked to drop its read-ahead; nothing is suspended here.
void Core::ReleaseReadAheads() {
    for (Source* s : sources) s->ReleaseReadAhead();
}

// Only sources whose read-ahead is currently held are suspended, with Suspend's default argument;
// the rest keep their streams.
void Core::PauseReadAhead() {
    for (Source* s : sources)
        if (s->ahead.Held()) s->Suspend();
}

namespace {

// Skips leading blanks and opening parentheses, then upper-cases the run of letters that follows.
// The text counts as SQL only when that word is SELECT, TRANSFORM or PARAMETERS and is not
// followed by a letter or digit. For example, "(select a" is SQL, while "Selected" and "Select1"
// are taken as table names.
bool LooksLikeSql(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '(')) ++i;
    std::string w;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) w += char(std::toupper(static_cast<unsigned char>(s[i++])));
    return (w == "SELECT" || w == "TRANSFORM" || w == "PARAMETERS") && (i >= s.size() || !std::isalnum(static_cast<unsigned char>(s[i])));
}

// A seek compares as every statement does: a text column by the one comparison.
std::string TextCollation(const TableInfo& ti, const std::string& column) {
    // Columns are found by case-insensitive name, and only a text-typed column gets " COLLATE "
    // plus kTextCollation. A non-text column, or a name the table lacks, adds nothing to the
    // seek's terms.
    for (const auto& c : ti.cols)
        if (EqualsNoCase(c.name, column)) return IsTextType(c.ct.type) ? std::string(" COLLATE ") + kTextCollation : "";
    return {};
}

// Trims the name and removes one enclosing pair of brackets, so " [My Table] " becomes "My Table";
// a name without both brackets is only trimmed.
std::string StripBrackets(const std::string& s) {
    std::string t = TrimSpaces(s);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return t.substr(1, t.size() - 2);
    return t;
}

// Column i of the statement named that src reads: where it comes from, its
// type, and whether it may be written, as the statement st (named itself, or
// the same columns as written) tells. starred: the select list has a "*".
ColMeta DescribeColumn(Core& core, const Source& src, sqlite3_stmt* named, sqlite3_stmt* st, int i, bool starred) {
    ColMeta c;
    // The name comes from the statement as named, while the origin and declared type come from st,
    // which may be the statement with the columns as written.
    c.name = sqlite3_column_name(named, i);
    const char* dbn = sqlite3_column_database_name(st, i);
    const char* tbl = sqlite3_column_table_name(st, i);
    const char* org = sqlite3_column_origin_name(st, i);
    // SQLite gives all three origin names only for a column read straight from a table column; an
    // expression leaves them null, keeps type 0 and is typed below from its declaration or the
    // select's item types.
    if (dbn && tbl && org) {
        c.schema = dbn;
        c.table = tbl;
        c.column = org;
        const TableInfo& ti = core.Info(c.schema, c.table);
        for (const auto& ci : ti.cols)
            if (EqualsNoCase(ci.name, c.column)) {
                c.type = ci.ct.type;
                c.size = ci.ct.size;
                c.autoIncrement = ci.ct.autoIncrement;
                c.required = ci.notNull;
            }
        c.sourceField = c.column;
        c.sourceTable = c.table;
        // Only a column of one of the source's key tables gets a keyIndex, and later only such a
        // column can be updatable. Otherwise the table's written name is taken from any table of
        // the select.
        for (size_t k = 0; k < src.keyTables.size(); ++k) {
            const TableRef& tr = src.keyTables[k];
            if (EqualsNoCase(tr.schema, c.schema) && EqualsNoCase(tr.table, c.table)) {
                c.keyIndex = int(k);
                c.sourceTable = tr.written;
                break;
            }
        }
        if (c.keyIndex < 0)
            for (const auto& tr : src.sel.tables)
                if (EqualsNoCase(tr.schema, c.schema) && EqualsNoCase(tr.table, c.table)) c.sourceTable = tr.written;
    }
    // Type 0 means still unknown. The item types are used only without a "*", since with a star
    // the i-th select item need not be the i-th column; an item size of 0 or less takes the type's
    // default size.
    if (c.type == 0) {
        const char* decl = sqlite3_column_decltype(st, i);
        if (decl && *decl) {
            ColumnType ct = TypeFromDecl(decl);
            c.type = ct.type;
            c.size = ct.size;
        } else if (!starred && size_t(i) < src.sel.itemTypes.size() && src.sel.itemTypes[size_t(i)]) {
            c.type = src.sel.itemTypes[size_t(i)];
            c.size = src.sel.itemSizes[size_t(i)] > 0 ? src.sel.itemSizes[size_t(i)] : DefaultSize(c.type);
        }
    }
    // sqlite3_db_readonly returns 1 only for a read-only database, so any other result, including
    // -1 for an unknown name, leaves the column writable here.
    c.updatable = src.keyed && c.keyIndex >= 0 && !c.autoIncrement &&
                  sqlite3_db_readonly(core.db, c.schema.c_str()) != 1;
    return c;
}

std::shared_ptr<Source> MakeSource(const std::shared_ptr<Core>& core, const std::string& name, const SelectInfo& given,
                                   RecordsetType type, bool readOnlyOpt, bool tableType) {
    // The source is registered by raw pointer in core->sources, so SuspendStreams and the
    // read-ahead calls reach it.
    auto src = std::make_shared<Source>();
    src->core = core;
    src->name = name;
    src->type = type;
    src->readOnlyOpt = readOnlyOpt;
    src->sel = given;
    // A statement read before (a requery) may walk a text key's index that
    // no longer orders as the comparison does.
    if (!IndexOrderHolds(*core, src->sel)) OrderByComparison(src->sel);
    const SelectInfo& sel = src->sel;
    src->tableType = tableType;
    src->forwardOnly = type == RecordsetType::ForwardOnly;
    core->sources.insert(src.get());
    sqlite3_stmt* st = nullptr;
    // Only a keyable select that is not forward-only, with at most 8 keys, is streamed with its
    // keys. If that SQL fails to prepare, the source falls back to the plain statement below,
    // unkeyed.
    if (!src->forwardOnly && sel.keyable) {
        src->SetTables(sel.tables);
        if (src->nKeys <= 8) {
            src->streamSql = BuildSelect(sel, src.get(), true, {});
            if (sqlite3_prepare_v2(core->db, src->streamSql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
                src->keyed = true;
                src->parallelSort = !sel.orderBy.empty();
            } else {
                sqlite3_finalize(st);
                st = nullptr;
            }
        }
    }
    // Without keys, the source runs the select's own SQL. It keeps every row in memory unless it
    // is forward-only, and only a forward-only source is countable.
    if (!src->keyed) {
        src->SetTables({});
        src->streamSql = sel.sql;
        st = core->Prepare(src->streamSql);
        src->materialized = !src->forwardOnly;
        src->countable = src->forwardOnly;
        if (src->forwardOnly) OrderForResume(*core, *src, st);
    }
    src->stream = st;
    src->streamStartWriteGen = core->writeGen;
    // The stream's columns are the data columns, then the key columns, then the extra terms. For
    // example, 3 fields, a key width of 2 and no extras give 5 columns, nCols 3 and keys at 3 and
    // 4.
    src->nCols = sqlite3_column_count(st) - src->keyWidth - int(src->extraTerms.size());
    src->keyBase = src->nCols;
    // meta keeps the full statement so the columns can be described after the stream is swapped
    // for a keys-only one; it is finalized at the end only in that case.
    sqlite3_stmt* meta = st;  // describes the columns
    if (src->keyed && type == RecordsetType::Dynaset) {
        // A dynaset walks its keys and reads a row only when asked: edits of
        // many rows never pay for decoding values nobody reads.
        // With the sort's values beside the keys, a suspended walk goes on
        // from its last row.
        std::vector<std::pair<std::string, bool>> order;
        // The walk can resume only with no LIMIT, no DISTINCT, no bound parameters and sort terms
        // SortTerms can express. In that case order carries the sort values beside the keys.
        const bool resumable = sel.limit.empty() && sel.distinct.empty() && sqlite3_bind_parameter_count(st) == 0 &&
                               SortTerms(sel, order);
        const auto keysOf = [&](const SelectInfo& of) {
            return BuildSelect(of, src.get(), true, {}, true, resumable ? &order : nullptr);
        };
        std::string keySql = keysOf(sel);
        if (std::string scanned = ScannedForSort(core->db, *src, keySql, keysOf); !scanned.empty())
            keySql = std::move(scanned);
        sqlite3_stmt* ks = nullptr;
        // If the key SQL with sort values fails to prepare, it is rebuilt without them. order is
        // cleared so the column-count check below expects keys only.
        if (sqlite3_prepare_v2(core->db, keySql.c_str(), -1, &ks, nullptr) != SQLITE_OK && resumable) {
            sqlite3_finalize(ks);
            ks = nullptr;
            order.clear();
            keySql = BuildSelect(sel, src.get(), true, {}, true);
            sqlite3_prepare_v2(core->db, keySql.c_str(), -1, &ks, nullptr);
        }
        // The keys-only stream is accepted only when it has exactly keyWidth plus the sort-term
        // columns, for example 2 keys and 1 term give 3. Its keys then start at column 0.
        if (ks && sqlite3_column_count(ks) == src->keyWidth + int(order.size())) {
            src->stream = ks;
            src->streamSql = keySql;
            src->keysOnly = true;
            src->keyBase = 0;
            src->order = std::move(order);
            src->orderCols = int(src->order.size());
        } else {
            sqlite3_finalize(ks);
        }
    }
    // fetchSql re-reads one row by its keys; findInner is the keyed select without that
    // restriction.
    if (src->keyed) {
        // Tables after the first may have no row (an outer join): their Null keys match.
        src->fetchSql = BuildSelect(sel, nullptr, false, src->KeyWhere());
        src->findInner = BuildSelect(sel, src.get(), false, {});
    }
    // A select item of "*" or one ending in ".*", such as "t.*", marks the list as starred.
    bool starred = false;
    for (const auto& n : sel.itemNames)
        if (n == "*" || (n.size() > 2 && n.compare(n.size() - 2, 2, ".*") == 0)) starred = true;
    sqlite3_stmt* described = nullptr;  // the same columns as written
    // describeSql is used only if it prepares and has as many columns as st without its extra
    // terms; otherwise st describes its own columns.
    if (!sel.describeSql.empty() &&
        (sqlite3_prepare_v2(core->db, sel.describeSql.c_str(), -1, &described, nullptr) != SQLITE_OK ||
         sqlite3_column_count(described) != sqlite3_column_count(st) - int(src->extraTerms.size()))) {
        sqlite3_finalize(described);
        described = nullptr;
    }
    for (int i = 0; i < src->nCols; ++i)
        src->cols.push_back(DescribeColumn(*core, *src, st, described ? described : st, i, starred));
    sqlite3_finalize(described);
    if (meta != src->stream) sqlite3_finalize(meta);
    if (src->keyed) src->NoteRowidFiles();
    return src;
}

// The head page size is recorded for every source, so Requery can repeat it. Head SQL is built
// only for a sorted keys-only source without LIMIT.
void SetHead(Source& src, size_t rows) {
    src.headFirst = true;
    src.headPage = rows;
    if (!src.keysOnly || src.sel.orderBy.empty() || !src.sel.limit.empty()) return;
    // The whole row, as a browse query reads it: with a column beyond the
    // keys, SQLite plans the join as it would for the rows themselves.
    // Rows the join leaves out, or several joined rows to one, may take more
    // than a page of the first table's rows: a few pages of them are joined.
    src.headSql = HeadSql(src, rows, 8 * rows);
    // The first query joins 8 times the page of first-table rows, for example 400 for a page of
    // 50. If it cannot be built, the whole-row query takes its place and headWholeSql is left
    // empty.
    src.headWholeSql = HeadSql(src, rows);
    if (src.headSql.empty()) src.headSql.swap(src.headWholeSql);
    // Head queries return the whole row with the keys after the fields, so their keys start at
    // nCols.
    src.headKeyBase = src.nCols;
    src.headRows = rows;
}

// Each column still of type 0 is typed from the storage class of its value in the current row. An
// integer becomes dbLong, a float dbDouble and a blob dbLongBinary. Anything else, including Null,
// no current row, or a row that fails to read (the DaoError is swallowed), becomes text.
void ResolveUnknownTypes(Source& src, Cursor& cur) {
    for (int i = 0; i < src.nCols; ++i) {
        ColMeta& c = src.cols[size_t(i)];
        if (c.type) continue;
        int t = SQLITE_NULL;
        if (!cur.bof && !cur.eof) {
            try {
                sqlite3_stmt* st = cur.RowStmt();
                // A streamed or fetched row is read from its statement; with no statement, the
                // value comes from the in-memory rows at pos.
                t = st ? sqlite3_column_type(st, i) : sqlite3_value_type(src.rows[size_t(cur.pos)][size_t(i)]);
            } catch (const DaoError&) {
            }
        }
        c.type = t == SQLITE_INTEGER ? dbLong : t == SQLITE_FLOAT ? dbDouble : t == SQLITE_BLOB ? dbLongBinary : dbText;
        c.size = DefaultSize(c.type);
    }
}

// The cursor is registered in core->cursors, and gets an edit buffer and a dirty flag per column
// plus one field object per column, in column order. FinishOpen relies on that order.
std::shared_ptr<Cursor> MakeCursor(const std::shared_ptr<Source>& src) {
    auto cur = std::make_shared<Cursor>();
    cur->src = src;
    cur->core = src->core;
    src->core->cursors.insert(cur.get());
    cur->buffer.resize(size_t(src->nCols));
    cur->dirty.assign(size_t(src->nCols), 0);
    cur->fieldsImpl.owner = dao::Fields::Impl::OfRecordset;
    cur->fieldsImpl.cursor = cur;
    for (int i = 0; i < src->nCols; ++i) {
        const ColMeta& c = src->cols[size_t(i)];
        auto f = std::make_shared<FieldImpl>();
        f->name = c.name;
        f->type = c.type;
        f->size = c.size;
        // Text, memo and binary fields are variable-length and all others fixed. The counter and
        // updatable flags are added from the column's metadata.
        f->attributes = (IsTextType(c.type) || c.type == dbMemo || c.type == dbLongBinary ? long(dbVariableField) : long(dbFixedField)) |
                        (c.autoIncrement ? long(dbAutoIncrField) : 0L) | (c.updatable ? long(dbUpdatableField) : 0L);
        f->ordinal = short(i);
        f->required = c.required;
        f->sourceField = c.sourceField;
        f->sourceTable = c.sourceTable;
        f->cursor = cur;
        f->column = i;
        f->isDefinition = false;
        f->appended = true;
        cur->fieldsImpl.items.push_back(f);
    }
    cur->fields = std::make_unique<dao::Fields>(&cur->fieldsImpl);
    return cur;
}

// When row 0 cannot be reached the set is empty: pos -1, and both bof and eof are true.
void FirstRow(Cursor& cur) {
    if (cur.src->EnsureRow(0)) {
        cur.Land(0);
    } else {
        cur.pos = -1;
        cur.bof = cur.eof = true;
    }
}

// Taken once the stream reads (after its first row): the versions of the files as it sees them.
void NoteDataVersions(Source& src) {
    // Versions are taken only for a forward-only source whose stream is live and not yet finished.
    // Schema versions are added only when the sort has columns and the source reads by rowid alone
    // or has Null ties.
    if (!src.forwardOnly || !src.stream || src.streamDone) return;
    src.dataVersions = src.DataVersions();
    if (src.orderCols > 0 && (src.rowidOnly || !src.nullTies.empty())) src.schemaVersions = src.SchemaVersions();
}

void FinishOpen(const std::shared_ptr<Cursor>& cur) {
    // The first row is landed before types are resolved, so a column of unknown type is sampled
    // from it.
    FirstRow(*cur);
    bool unknown = false;
    for (const auto& c : cur->src->cols)
        if (!c.type) unknown = true;
    if (unknown) {
        ResolveUnknownTypes(*cur->src, *cur);
        // The field objects were built with type 0 and the default-less sizes, so the resolved
        // type and size are copied into them by ordinal.
        for (size_t i = 0; i < cur->fieldsImpl.items.size(); ++i) {
            cur->fieldsImpl.items[i]->type = cur->src->cols[i].type;
            cur->fieldsImpl.items[i]->size = cur->src->cols[i].size;
        }
    }
}

}  // namespace

std::shared_ptr<Cursor> OpenCursor(const std::shared_ptr<Core>& core, const std::string& nameOrSql, RecordsetType type,
                                   int options, long firstRows) {
    core->CheckOpen();
    bool readOnlyOpt = (options & dbReadOnly) != 0;
    SelectInfo sel;
    bool tableType = false;
    std::string name = nameOrSql;
    // SQL text cannot open as a Table (3219), defaults to a dynaset, and must translate to a
    // SELECT.
    if (LooksLikeSql(nameOrSql)) {
        if (type == RecordsetType::Table) Raise(3219);
        if (type == RecordsetType::Default) type = RecordsetType::Dynaset;
        Statement st = TranslateStatement(nameOrSql, core.get());
        if (st.kind != StmtKind::Select) Raise(3219);
        sel = st.select;
    } else {
        // A name must be a link or a local table (3078 otherwise), and a link's stored error is
        // raised. It defaults to Table when local and Dynaset when linked, and a linked table
        // cannot open as Table.
        std::string table = StripBrackets(nameOrSql);
        Link* link = core->FindLink(table);
        bool local = !link && core->LocalTableExists(table);
        if (!link && !local) Raise(3078, table);
        if (link && link->error) RaiseLink(*link);
        if (type == RecordsetType::Default) type = local ? RecordsetType::Table : RecordsetType::Dynaset;
        if (type == RecordsetType::Table && !local) Raise(3219);
        tableType = type == RecordsetType::Table;
        std::string bracketed = "[" + table + "]";
        sel = TranslateStatement("SELECT * FROM " + bracketed, core.get()).select;
        name = table;
    }
    auto src = MakeSource(core, name, sel, type, readOnlyOpt, tableType);
    // First-rows-fast applies only with a positive row count.
    if ((options & dbFirstRowsFast) && firstRows > 0) SetHead(*src, size_t(firstRows));
    if (tableType) {
        // A table-type set reads from "main". Its current index starts as the table's primary
        // index, if any, and its RecordCount is this count taken at open.
        src->baseSchema = "main";
        src->baseTable = name;
        const TableInfo& ti = core->Info("main", name);
        for (const auto& ix : ti.indexes)
            if (ix.primary) src->indexName = ix.jetName;
        sqlite3_stmt* c = core->Prepare("SELECT count(*) FROM " + QuoteIdent(name));
        if (sqlite3_step(c) == SQLITE_ROW) src->tableCount = long(sqlite3_column_int64(c, 0));
        sqlite3_finalize(c);
    }
    auto cur = MakeCursor(src);
    FinishOpen(cur);
    NoteDataVersions(*src);
    return cur;
}

}  // namespace dao::detail

// ------------------------------------------------------------------ public Recordset

namespace dao {
using namespace detail;

namespace detail {
Cursor& CursorOf(const std::unique_ptr<RecordsetImpl>& impl) {
    // Raises 3420 for a missing implementation or cursor and for a closed cursor. Every public
    // call goes through here, so each one also checks that the connection is still open.
    if (!impl || !impl->cursor || impl->cursor->closed) Raise(3420);
    impl->cursor->core->CheckOpen();
    return *impl->cursor;
}
}  // namespace detail

namespace {
Cursor& C(const std::unique_ptr<RecordsetImpl>& impl) { return CursorOf(impl); }
}  // namespace

Recordset::Recordset(std::unique_ptr<RecordsetImpl> impl) : impl_(std::move(impl)) {}
Recordset::~Recordset() = default;

RecordsetType Recordset::Type() const { return C(impl_).src->type; }
std::string Recordset::Name() const { return C(impl_).src->name; }
bool Recordset::Updatable() const { return C(impl_).Updatable(); }
bool Recordset::Bookmarkable() const { return !C(impl_).src->forwardOnly; }
bool Recordset::Bof() const { return C(impl_).bof; }
bool Recordset::Eof() const { return C(impl_).eof; }
void Recordset::MoveFirst() { C(impl_).MoveFirst(); }
void Recordset::MoveLast() { C(impl_).MoveLast(); }
void Recordset::MoveNext() { C(impl_).MoveNext(); }
void Recordset::MovePrevious() { C(impl_).MovePrevious(); }

void Recordset::Move(long rows) {
    Cursor& c = C(impl_);
    // From BOF or EOF, a move raises 3021 when it is 0, when the set is forward-only, or when it
    // heads further past the end it is at. The count is taken from -1 at BOF and from the known
    // row count at EOF; with 10 known rows, Move(-2) at EOF starts from 10.
    if (c.bof || c.eof) {
        if (rows == 0 || c.src->forwardOnly || (c.bof && rows < 0) || (c.eof && rows > 0)) Raise(3021);
    }
    long from = c.bof ? -1 : c.eof ? long(c.src->known) : c.pos;
    c.Move(rows, from);
}

long Recordset::RecordCount() const {
    Cursor& c = C(impl_);
    // A table-type set reports the count taken at open, Requery or SetIndex; any other set reports
    // the rows known so far less those deleted.
    if (c.src->tableType) return c.src->tableCount;
    return long(c.src->known) - c.src->deletedCount;
}

long Recordset::AbsolutePosition() const {
    Cursor& c = C(impl_);
    // The position is 0-based and is -1 with no current row.
    if (c.bof || c.eof) return -1;
    return c.pos;
}

void Recordset::SetAbsolutePosition(long position) {
    Cursor& c = C(impl_);
    if (c.src->forwardOnly) Raise(3251);
    // A negative position, or one beyond the rows the source can reach, raises 3001; a pending
    // edit is dropped before landing.
    if (position < 0 || !c.src->EnsureRow(size_t(position))) Raise(3001);
    c.CancelEdit();
    c.Land(size_t(position));
}

int64_t Recordset::Bookmark() const {
    Cursor& c = C(impl_);
    if (c.src->forwardOnly) Raise(3251);
    if (c.bof || c.eof) Raise(3021);
    // Bookmarks are the position plus 1, so row 0 has bookmark 1 and 0 is never a bookmark.
    return c.pos + 1;
}

void Recordset::SetBookmark(int64_t bookmark) {
    Cursor& c = C(impl_);
    if (c.src->forwardOnly) Raise(3251);
    // Valid bookmarks run from 1 to the rows known; a deleted row's bookmark raises 3167.
    if (bookmark < 1 || size_t(bookmark) > c.src->known) throw DaoError(3159, "Not a valid bookmark.");
    if (c.IsDeleted(size_t(bookmark - 1))) Raise(3167);
    c.CancelEdit();
    c.Land(size_t(bookmark - 1));
}

int64_t Recordset::LastModified() const {
    Cursor& c = C(impl_);
    // 0 means no row has been written through this cursor.
    if (!c.lastModified) Raise(3021);
    return c.lastModified;
}

std::shared_ptr<Recordset> Recordset::Clone() const {
    Cursor& c = C(impl_);
    if (c.src->forwardOnly) Raise(3251);
    // The clone shares the source but gets its own cursor, buffer and fields, starting before the
    // first row; no edit state is carried over.
    auto cur = MakeCursor(c.src);
    cur->SetBof();
    cur->eof = false;
    auto impl = std::make_unique<RecordsetImpl>();
    impl->cursor = cur;
    return std::make_shared<Recordset>(std::move(impl));
}

dao::Fields& Recordset::Fields() { return *C(impl_).fields; }
dao::Field Recordset::Fields(int index) { return C(impl_).fields->Item(index); }
dao::Field Recordset::Fields(const std::string& name) { return C(impl_).fields->Item(name); }

void Recordset::AddNew() {
    Cursor& c = C(impl_);
    // Both AddNew and Edit need an updatable set and a writable connection. Each drops any pending
    // edit before starting its own, so its buffer starts empty.
    if (!c.Updatable()) Raise(3027);
    c.core->CheckWritable();
    c.CancelEdit();
    c.editMode = dbEditAdd;
}

void Recordset::Edit() {
    Cursor& c = C(impl_);
    if (!c.Updatable()) Raise(3027);
    c.core->CheckWritable();
    // Edit also needs a current row that is not deleted (3021 and 3167).
    if (c.bof || c.eof) Raise(3021);
    if (c.IsDeleted(size_t(c.pos))) Raise(3167);
    c.CancelEdit();
    c.editMode = dbEditInProgress;
}

void Recordset::Update() { C(impl_).Update(); }

void Recordset::CancelUpdate() {
    Cursor& c = C(impl_);
    // With no edit in progress, cancelling raises 3020.
    if (c.editMode == dbEditNone) Raise(3020);
    c.CancelEdit();
}

void Recordset::Delete() { C(impl_).Delete(); }
int Recordset::EditMode() const { return C(impl_).editMode; }
// Find takes 0 for first, 1 for last, 2 for next and 3 for previous.
void Recordset::FindFirst(const std::string& criteria) { C(impl_).Find(criteria, 0); }
void Recordset::FindLast(const std::string& criteria) { C(impl_).Find(criteria, 1); }
void Recordset::FindNext(const std::string& criteria) { C(impl_).Find(criteria, 2); }
void Recordset::FindPrevious(const std::string& criteria) { C(impl_).Find(criteria, 3); }
bool Recordset::NoMatch() const { return C(impl_).noMatch; }

std::string Recordset::Index() const {
    Cursor& c = C(impl_);
    if (!c.src->tableType) Raise(3251);
    return c.src->indexName;
}

// Only table-type sets have an index. The source is rebuilt ordered by the index's columns,
// qualified by the first table's alias, with text collation and DESC as the index has them. Clones
// keep the old source, and tableCount is copied without a recount.
void Recordset::SetIndex(const std::string& indexName) {
    Cursor& c = C(impl_);
    if (!c.src->tableType) Raise(3251);
    const TableInfo& ti = c.core->Info(c.src->baseSchema, c.src->baseTable);
    const IndexInfo* found = nullptr;
    for (const auto& ix : ti.indexes)
        if (EqualsNoCase(ix.jetName, indexName)) found = &ix;
    if (!found) Raise(3800, indexName);
    SelectInfo sel = c.src->sel;
    sel.orderBy.clear();
    for (const auto& col : found->columns)
        sel.orderBy += (sel.orderBy.empty() ? "" : ", ") + QuoteIdent(sel.tables[0].alias) + "." + QuoteIdent(col.first) +
                       TextCollation(ti, col.first) + (col.second ? " DESC" : "");
    auto src = MakeSource(c.core, c.src->name, sel, c.src->type, c.src->readOnlyOpt, true);
    src->baseSchema = c.src->baseSchema;
    src->baseTable = c.src->baseTable;
    src->indexName = found->jetName;
    src->tableCount = c.src->tableCount;
    c.src = src;
    c.CancelEdit();
    FirstRow(c);
}

// Seek reads from the base table, not through the source. It finds the key of the nearest row and
// maps it to a position in the source.
void Recordset::Seek(const std::string& comparison, std::initializer_list<com::Variant> keys) {
    Cursor& c = C(impl_);
    if (!c.src->tableType) Raise(3251);
    std::string op = TrimSpaces(comparison);
    if (op != "=" && op != "<" && op != "<=" && op != ">" && op != ">=") Raise(3001);
    const TableInfo& ti = c.core->Info(c.src->baseSchema, c.src->baseTable);
    const IndexInfo* ix = nullptr;
    for (const auto& x : ti.indexes)
        if (EqualsNoCase(x.jetName, c.src->indexName)) ix = &x;
    if (!ix) throw DaoError(3019, "Operation invalid without a current index.");
    // Only as many keys as the index has columns are used, and extra keys are ignored; no key at
    // all raises 3001.
    size_t n = std::min(keys.size(), ix->columns.size());
    if (n == 0) Raise(3001);
    std::string lhs, rhs, order;
    // For < and <= each column's direction is flipped, so LIMIT 1 gives the nearest row below. For
    // example, on an ascending index on a, Seek "<" with 5 orders by a DESC and returns the
    // largest a under 5.
    bool backwards = op == "<" || op == "<=";
    for (size_t i = 0; i < n; ++i) {
        const std::string column = QuoteIdent(ix->columns[i].first) + TextCollation(ti, ix->columns[i].first);
        lhs += (i ? ", " : "") + column;
        rhs += (i ? ", ?" : "?") + std::to_string(i + 1);
        bool desc = ix->columns[i].second != backwards;
        order += (i ? ", " : "") + column + (desc ? " DESC" : "");
    }
    // The key columns are compared as one row value, for example (a, b) >= (?1, ?2), against the
    // cached statement.
    std::string sql = "SELECT " + c.src->KeyColumns() + " FROM " + QuoteIdent(c.src->baseSchema) + "." + QuoteIdent(c.src->baseTable) + " AS " + QuoteIdent(c.src->keyTables[0].alias) +
                      " WHERE (" + lhs + ") " + op + " (" + rhs + ") ORDER BY " + order + " LIMIT 1";
    sqlite3_stmt* st = c.core->Cached(sql);
    size_t i = 0;
    for (const auto& k : keys) {
        if (i >= n) break;
        BindVariant(st, int(++i), k);
    }
    int rc = sqlite3_step(st);
    c.CancelEdit();
    c.noMatch = true;
    // noMatch starts true and the cursor keeps its place unless the found row's keys map to a
    // position in the source that is not deleted. The cached statement is reset on every path
    // before any error is raised.
    if (rc == SQLITE_ROW) {
        std::vector<int64_t> key;
        for (int k = 0; k < c.src->nKeys; ++k) key.push_back(c.src->KeyOf(st, 0, k));
        sqlite3_reset(st);
        size_t p = c.src->PositionOf(key.data());
        if (p != kNone && !c.IsDeleted(p)) {
            c.noMatch = false;
            c.Land(p);
        }
    } else {
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) RaiseSqlite(c.core->db, rc);
    }
}

com::Variant Recordset::GetRows(long rows) {
    Cursor& c = C(impl_);
    // At BOF with rows known, reading starts at the first row; an empty set, or one at EOF,
    // returns an empty Variant.
    if (c.bof && !c.eof && c.src->known > 0) c.MoveFirst();
    if (c.eof || c.bof) return com::Variant();
    c.CancelEdit();
    // A forward-only read that was suspended resumes here. If the stream no longer stands on the
    // current row, that row is gone and is skipped.
    if (c.src->forwardOnly && c.src->suspended) {
        // Taken up again after its read was let go: a current row that another
        // program removed meanwhile is passed over.
        c.src->Resume();
        if (c.src->streamPos != size_t(c.pos)) c.MoveNext();
        if (c.eof) return com::Variant();
    }
    int nCols = c.src->nCols;
    // Rows go straight into the array; a short last batch is copied into a smaller one.
    long want = rows > 0 ? rows : long(std::max<size_t>(c.src->known, 1));
    std::vector<VARIANT> vals(size_t(want) * size_t(nCols));
    long got = 0;
    try {
        while ((rows <= 0 || got < rows) && !c.eof) {
            if (size_t(got + 1) * size_t(nCols) > vals.size()) vals.resize(vals.size() * 2 + size_t(nCols));
            sqlite3_stmt* st = c.RowStmt();
            VARIANT* out = &vals[size_t(got) * size_t(nCols)];
            for (int i = 0; i < nCols; ++i) {
                short type = c.src->cols[size_t(i)].type;
                if (st) {
                    ReadColumn(st, i, type, &out[i]);
                } else {
                    // The Variant's bytes are copied into the array slot, then v is emptied with
                    // VariantInit so its destructor does not release what the slot now holds.
                    com::Variant v = ValueToVariant(c.src->rows[size_t(c.pos)][size_t(i)], type);
                    out[i] = v;
                    VariantInit(&v);
                }
            }
            ++got;
            c.MoveNext();
        }
    } catch (...) {
        // On any error, the variants of the rows already read are cleared before rethrowing.
        for (long r = 0; r < got; ++r)
            for (int i = 0; i < nCols; ++i) VariantClear(&vals[size_t(r) * size_t(nCols) + size_t(i)]);
        throw;
    }
    // The first dimension is the columns and the second the rows, both 0-based. This matches vals,
    // where each row's nCols values lie together; with 3 columns, row 1 starts at element 3.
    SAFEARRAYBOUND b[2] = {{ULONG(nCols), 0}, {ULONG(got), 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, b);
    if (!psa) {
        for (long r = 0; r < got; ++r)
            for (int i = 0; i < nCols; ++i) VariantClear(&vals[size_t(r) * size_t(nCols) + size_t(i)]);
        throw DaoError(7, "Out of memory");
    }
    void* data = nullptr;
    SafeArrayAccessData(psa, &data);
    // The variants move into the array as raw bytes; vals does not clear its VARIANTs when
    // destroyed, so ownership passes once.
    if (got) std::memcpy(data, vals.data(), size_t(got) * size_t(nCols) * sizeof(VARIANT));
    SafeArrayUnaccessData(psa);
    return com::Variant::Array(psa, VT_VARIANT);
}

void Recordset::Requery() {
    Cursor& c = C(impl_);
    // The select is rebuilt into a new source with the same base table, index and head setting. A
    // table-type set is counted again, and LastModified is reset to none.
    auto src = MakeSource(c.core, c.src->name, c.src->sel, c.src->type, c.src->readOnlyOpt, c.src->tableType);
    src->baseSchema = c.src->baseSchema;
    src->baseTable = c.src->baseTable;
    src->indexName = c.src->indexName;
    if (c.src->headFirst) SetHead(*src, c.src->headPage);
    if (src->tableType) {
        sqlite3_stmt* q = c.core->Prepare("SELECT count(*) FROM " + QuoteIdent(src->baseTable));
        if (sqlite3_step(q) == SQLITE_ROW) src->tableCount = long(sqlite3_column_int64(q, 0));
        sqlite3_finalize(q);
    }
    c.src = src;
    c.CancelEdit();
    c.lastModified = 0;
    FirstRow(c);
    NoteDataVersions(*src);
}

void Recordset::Close() {
    Cursor& c = C(impl_);
    // Marking the cursor closed makes each later call raise 3420. The fetch statement is finalized
    // and the cursor's hold on its source is dropped.
    c.closed = true;
    if (c.fetch) {
        sqlite3_finalize(c.fetch);
        c.fetch = nullptr;
    }
    c.src.reset();
}

}  // namespace dao
