// A record set's source: the statement it runs as a stream of rows (or of
// their keys), read on, suspended and taken up again after the last row it
// produced; the rows it knows and their keys. The bodies are in cursor.cpp
// (the stream) and ordering.cpp (the statements it runs); keysets.cpp reads
// and shares a whole key set.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <unordered_set>

#include "ReadAhead.h"
#include "RowKeys.h"
#include "engine.h"

namespace dao::detail {

inline constexpr size_t kNone = std::numeric_limits<size_t>::max();
inline constexpr int kSortThreads = 4;

// The order a stream is in and goes on from, after a suspension, from the
// last row it produced.
//
// Invariants:
// - order holds the statement's sort terms as SQLite text (descending or
//   not); a keyed stream (Dynaset) follows them with its keys (RowKeys::
//   KeyTerms); a forward-only stream has its tables' keys among its terms.
//   orderCols == order.size() when the stream can go on after a row, else 0.
// - A keyed stream reads the values of the terms in orderCols columns after
//   its keys (orderAt empty). A forward-only stream reads term i in column
//   orderAt[i] (orderAt.size() == order.size()): a column of its own select
//   list when one holds the term, else one of the extraTerms, which follow
//   its own columns in that order.
// - keyTerms (forward-only): the indexes in order of the terms that name a
//   table's row: its key columns that cannot be Null, and its rowid (after a
//   key that may be Null, or for want of a key); a row with Null in one of
//   them cannot be gone on from, and goes on by count.
// - nullTies (forward-only): the rowid terms among them that follow a key
//   that may be Null; a keyed stream's are among its KeyTerms.
// - countable (forward-only): the stream may go on by count (orderCols == 0,
//   or a key term may be Null: a key so declared, a table of an outer join);
//   only such a stream hashes the rows it produces (Source::producedHash).
// - termFolds (forward-only): one a term of order, what the collation of
//   the key it is takes for one value (KeyPool::Fold; None for other terms):
//   a row is the same row under a key its collation finds equal.
// - rowsMove (forward-only): a term that is no key (of keyTerms or of a
//   nullTie) comes before the last key term, so that another program's change of a row's values may move
//   it past the stream's place; only such a stream notes the key terms of
//   the rows it produces (Source::seen).
struct StreamOrder {
    std::vector<std::pair<std::string, bool>> order;  // the sort's terms, descending or not
    int orderCols = 0;
    std::vector<int> orderAt;
    std::vector<std::pair<std::string, bool>> extraTerms;
    std::vector<int> keyTerms;
    std::vector<KeyPool::Fold> termFolds;
    std::vector<NullTie> nullTies;
    bool countable = false;
    bool rowsMove = false;
    // A table's rows are named by their rowid, for want of a key (every row)
    // or where its key is Null (nullTies).
    bool rowidOnly = false;
};

struct ColMeta {
    std::string name;
    short type = 0;
    long size = 0;
    bool autoIncrement = false;
    bool required = false;
    std::string sourceTable, sourceField;
    int keyIndex = -1;
    std::string schema, table, column;
    bool updatable = false;
};

struct Source : RowKeys, StreamOrder {
    std::shared_ptr<Core> core;
    std::string name;
    RecordsetType type = RecordsetType::Dynaset;
    bool readOnlyOpt = false;
    SelectInfo sel;
    int nCols = 0;
    std::vector<ColMeta> cols;
    bool keyed = false, materialized = false, forwardOnly = false;
    bool keysOnly = false;  // the stream yields keys only; rows are read by key
    bool parallelSort = false;  // the stream's order is total, so its sort may use worker threads
    // A sorted stream's first rows can be read by the same join with a LIMIT
    // (headSql), for which SQLite keeps only the top rows instead of sorting
    // them all; its keys start at column headKeyBase. headWholeSql: the
    // whole join's, when headSql joins the first rows of the first table alone.
    std::string headSql, headWholeSql;
    int headKeyBase = 0;
    size_t headRows = 0;
    bool headFirst = false;  // opened so (kept by a requery)
    size_t headPage = 0;     // the rows it reads first: the caller's page
    int keyBase = 0;        // first key column of the stream (RowKeys: keyWidth columns)
    std::string fetchSql, findInner;
    sqlite3_stmt* stream = nullptr;
    std::string streamSql;
    bool streamDone = false;
    bool suspended = false;
    // The stream holds a row it has not produced yet (met by a resume).
    bool pendingRow = false;
    // The rows came otherwise when the stream ran again (another program
    // added or removed some): rows already known are told apart by key.
    bool byKeys = false;
    // A forward-only stream's data versions of the files as it first read
    // them, and the rows it produced, hashed in order: where it cannot go on
    // by its order it goes on by count, which holds after another program's
    // commit only when the rows counted again are those it produced (a write
    // to another table of the file changes the version, not the rows).
    std::vector<unsigned> dataVersions;
    std::vector<std::string> readSchemas;  // the files the statement reads (DataVersions)
    uint64_t producedHash = 0;
    // The key terms of the rows a stream whose rows move produced, hashed
    // (KeyTermsHash), the first seenSorted of them sorted; from a resume after
    // another program's change on (skipSeen), a row among them is passed over.
    std::vector<uint64_t> seen;
    size_t seenSorted = 0;
    bool skipSeen = false;
    std::optional<uint64_t> currentSeen;  // the hash of the row the stream stands on, among seen
    // A forward-only stream whose rows a rowid may name: the files' schema
    // versions as it first read them (a VACUUM or a refill moves them and
    // gives rows new rowids), and whether it produced a row so named.
    std::vector<int> schemaVersions;
    bool producedByRowid = false;
    bool onRow = false;                    // the stream stands on the last row it produced
    std::vector<sqlite3_value*> lastRow;   // that row's sort values, then its key terms (KeyTerms)
    sqlite3_stmt* fromStart = nullptr;     // the stream as made, while a resumed one runs
    // A forward-only stream's rows read on when its read was let go; while
    // held, its current row is row known - 1 and the stream itself is reset.
    ReadAhead ahead;
    std::string aheadCheckedSql;  // the streamSql aheadPays was found for
    bool aheadPays = false;
    uint64_t streamGen = 0;
    uint64_t streamStartWriteGen = 0;
    size_t streamProduced = 0;
    size_t streamPos = kNone;
    size_t known = 0;
    std::vector<int64_t> keys;  // nKeys a row (RowKeys::KeyOf), for the known rows
    std::vector<uint8_t> deleted;
    long deletedCount = 0;
    std::unordered_multimap<uint64_t, size_t> keyPos;
    size_t keyPosBuilt = 0;
    // Keys taken whole that rise in one of their tables' keys are searched
    // by it, not hashed: a million entries of hash cost more than the keys.
    int sortedKey = -1;
    size_t sortedCount = 0;
    bool monotonic = true;
    int64_t lastStreamKey = kNullKey;
    std::unordered_set<int64_t> addedSet;
    std::vector<std::vector<sqlite3_value*>> rows;
    bool tableType = false;
    std::string baseSchema, baseTable, indexName;
    long tableCount = 0;
    // Rows named by their rowid alone (of a table without a key, or whose
    // key is Null) are those rows only while no VACUUM or refill renumbers
    // the table, which moves its file's schema version: each such file's
    // version as the record set was opened, and the data version it was
    // last checked at (no statement is run while that stays). renumbered:
    // it moved under rows held so, which are refused from then on.
    struct RowidFile {
        std::string schema;
        int schemaVersion = 0;
        unsigned dataVersion = 0;
    };
    std::vector<RowidFile> rowidFiles;
    bool renumbered = false;

    ~Source();
    const int64_t* KeyAt(size_t pos) const { return &keys[pos * size_t(nKeys)]; }
    void ForgetLastRow();
    // Keeps the current row's sort values and key terms (lastRow), read
    // from st, or from the row read ahead when st is null.
    void KeepLastRow(sqlite3_stmt* st);
    // readAhead: the read is let go for a write; a stream whose resume
    // would sort its rest again keeps the rows after its current one.
    void Suspend(bool readAhead = false);
    void Resume();
    // The statement holding the stream's current row.
    sqlite3_stmt* RowStatement() const { return ahead.Held() ? ahead.Row() : stream; }
    // Rows read ahead save a sort when the stream is taken up (ReadAhead).
    bool ReadAheadPays();
    // Serves the rows read ahead again after a let-go when the files are as
    // they were; else forgets them, lastRow kept from the current one.
    bool ServeAhead();
    // The connection closes or changes its journal: the rows read ahead go.
    void ReleaseReadAhead();

    // Runs the stream on from the row in lastRow; false when it cannot.
    bool ResumeAfterLastRow();
    // Resume again, the stream ordered by the comparison (OrderByComparison).
    void ResumeByComparison();
    // The stream met its end.
    void FinishedStream();

    // A stream of rows without keys can only pass over as many rows as it produced.
    void ResumeByCount();

    // A forward-only stream goes on from its current row: back on it, or
    // before the row after it when it is gone.
    void ResumeForward();
    bool OnLastRow() const;
    // After another program's change the rows produced so far are looked up
    // (skipSeen): sorts those noted since the last such resume among the others.
    void NoteChangeSinceLastRead();
    uint64_t KeyTermsHash() const;
    // The stream's current row (read or read ahead) was produced already and
    // comes again after another program moved it; notes it when not.
    bool SeenBefore();
    // The row the stream stood on was not given and is gone from its place:
    // it is not among those produced.
    void ForgetCurrentSeen();
    // Notes whether the current row is named by its rowid alone.
    void NoteRowidNamed();
    // The current row of a stream that is neither keyed nor materialized,
    // read from the files or kept ahead, becomes the row produced; false
    // when it was produced before (SeenBefore).
    bool ProduceForward();
    // The schema versions of the files the stream reads (readSchemas).
    std::vector<int> SchemaVersions();
    [[noreturn]] void RaiseRenumbered() const;
    // The terms of the order the stream goes on in, as ResumeSql writes
    // them: its order, then its keys' (keyed); the rowids that order only
    // rows of Null key in ties.
    std::vector<std::pair<std::string, bool>> ResumeTerms(std::vector<NullTie>& ties) const;
    // The tie orders nothing for the last row: its key is not Null.
    bool TieUnused(const NullTie& tie) const;
    std::vector<unsigned> DataVersions();

    // Notes the files of the tables whose rows a rowid alone may name; before the first read.
    void NoteRowidFiles();
    // Rows known here are named by their rowid alone (RowKeys::RowidNamed).
    bool HoldsRowidNamed() const;
    // Raises 3197 when a file was renumbered under rows held by their rowid,
    // looked at in the snapshot that `reading` (reset before raising) just
    // read; fresh: in a snapshot begun here (before a write). True when
    // such rows were found again (FindAgain): what `reading` read by them
    // is to be read again.
    bool CheckRowids(sqlite3_stmt* reading, bool fresh = false);
    // The rows held by a Null in the first table's key and their rowid, found
    // again in file f.schema by the rest of their key, where it names one row
    // now and named that row alone when it was read (restNamed); those gone
    // get rowids no row has. False when the rowid alone told rows apart
    // (none found again then).
    bool FindAgain(const RowidFile& f);
    // How many rows the rest of a row's key names now (two for several; the
    // one's rowid in *rowid), where the first table's key has a Null (its
    // number in *id); -1 when it has none.
    int RowsOfRest(const int64_t* k, int64_t* id, int64_t* rowid);
    // Notes a row just read whose key has a Null when the rest names it alone.
    void NoteRest(const int64_t* k);
    std::unordered_set<int64_t> restNamed;
    bool ByRowid(const int64_t* k) const { return !rowidFiles.empty() && RowidNamed(k); }

    // An order that walks a text key's index (SelectInfo::indexOrder) still
    // orders as the comparison does, counting the last row's value: asked
    // in the snapshot the stream reads, after its first step.
    bool IndexOrderHolds();
    // The stream orders by the comparison from now on: its terms that walk a
    // key's index compared (their values unchanged, the old order after them
    // keeps it total), its statements made again.
    void OrderByComparison();

    bool StreamKeyIs(const int64_t* k);
    void BuildKeyPos();
    size_t FindKnown(const int64_t* k);
    // A row known here has the key; a rowid that names a row deleted here
    // may name a row added since, which SQLite gave it again.
    bool Knows(const int64_t* k);
    int Step(bool fresh);

    // Reads the first headRows keys with headSql. The order is total (the
    // keys end it), so the stream, when it runs, yields them first and passes
    // over them as after a suspension. False when the query cannot run; the
    // stream then reads as usual.
    bool ReadHead();

    // Produces the next row of the stream (or the head's rows); false at its end.
    bool StepStream();

    bool EnsureRow(size_t pos);
    void FinishStream();

    // Takes a list of all the keys, read in one pass of the same statement.
    // The rows known here keep their places (they may have been shown, marked
    // or changed since); the list's other rows follow in the list's order.
    bool TakeAllKeys(std::vector<int64_t>& all);

    size_t PositionOf(const int64_t* k);
};


inline bool Source::EnsureRow(size_t pos) {
    while (known <= pos)
        if (!StepStream()) return false;
    return true;
}

// The statements a source runs (ordering.cpp).
//
// The select of sel: with keys, its rows' keys (RowKeys::KeyColumns) after
// its columns (instead of them when keysOnly); order: with its ORDER BY (and
// the keys after it) and LIMIT; keyWhere, when not empty, instead of its
// WHERE; orderCols: terms whose values follow, as __o0...
std::string BuildSelect(const SelectInfo& si, const RowKeys* keys, bool order, const std::string& keyWhere,
                        bool keysOnly = false, const std::vector<std::pair<std::string, bool>>* orderCols = nullptr);
// The terms of an ORDER BY clause as SQLite text, each with whether it is
// descending; false when one cannot be read again in a WHERE clause (a
// column number, NULLS FIRST or LAST).
bool SortTerms(const SelectInfo& si, std::vector<std::pair<std::string, bool>>& terms);
// The steps of a statement's plan, as EXPLAIN QUERY PLAN gives them.
std::vector<std::string> QueryPlan(sqlite3* db, const std::string& sql);
// The first `rows` of a sorted select, its keys after its columns. With
// firstRows, where every sort term names a column of the first table: its
// rows joined from that table's first firstRows rows in that order alone,
// SQLite joining every row of it otherwise to keep a few. Those are all the
// rows sought when they are as many as asked; "" when the select is not so.
std::string HeadSql(const Source& src, size_t rows, size_t firstRows = 0);
// A sort that no index gives reads every row before its first. SQLite may
// walk the first table's index all the same and read that table's rows at
// random by it; read in their own order, the same rows come to the same sort
// sooner. sql: a statement of src.sel as build makes it; the same with the
// first table's indexes set aside, where that plan walks such an index and
// the other is the same but for it; "" otherwise.
std::string ScannedForSort(sqlite3* db, const Source& src, const std::string& sql,
                           const std::function<std::string(const SelectInfo&)>& build);
// Orders a forward-only stream totally by its tables' keys where that leaves
// SQLite's plan as it was, so that it can go on after its last row; replaces
// st. False when it cannot be ordered so.
bool OrderForResume(Core& core, Source& src, sqlite3_stmt*& st);
// The statement that reads a stream's rows after the row in src.lastRow; "" when there is none.
std::string ResumeSql(const Source& src);
// Whether the terms of sel.indexOrder still order as the comparison does,
// with the values of lastRow (in the order of terms) among the keys.
bool IndexOrderHolds(Core& core, const SelectInfo& sel, const std::vector<std::pair<std::string, bool>>& terms = {},
                     const std::vector<sqlite3_value*>& lastRow = {});
// An ORDER BY term of sel as the comparison orders it.
std::string ComparedTerm(const SelectInfo& sel, const std::string& term);
// sel with its text keys ordered by the comparison (orderBy and sql).
void OrderByComparison(SelectInfo& sel);

}  // namespace dao::detail
