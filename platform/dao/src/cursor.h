// A record set's cursor: where it stands on its source's rows, its edits
// and finds; the bodies in cursor.cpp, but for the calls a record set makes
// for every row it reads (the row's statement and the move to the next),
// kept inline below.
#pragma once

#include "Source.h"

namespace dao::detail {

struct Cursor;
// The cursor of a record set that is open; 3420 otherwise.
Cursor& CursorOf(const std::unique_ptr<RecordsetImpl>& impl);

struct Cursor : std::enable_shared_from_this<Cursor> {
    std::shared_ptr<Source> src;
    std::shared_ptr<Core> core;
    long pos = -1;
    bool bof = true, eof = true;
    sqlite3_stmt* fetch = nullptr;
    enum Mode { NoRow, StreamRow, FetchRow } mode = NoRow;
    uint64_t modeStreamGen = 0, modeWriteGen = 0;
    int editMode = dbEditNone;
    std::vector<com::Variant> buffer;
    std::vector<char> dirty;
    bool noMatch = false;
    int64_t lastModified = 0;
    bool closed = false;
    std::unordered_map<std::string, std::string> updateSql;  // by table and changed columns
    dao::Fields::Impl fieldsImpl;
    std::unique_ptr<dao::Fields> fields;

    ~Cursor();
    void CheckOpen() const;
    bool Updatable() const;
    void Land(size_t p);
    void SetBof();
    void SetEof();
    bool IsDeleted(size_t p) const { return p < src->deleted.size() && src->deleted[p]; }

    // The statement (or stored row) holding the current record.
    sqlite3_stmt* RowStmt();

    com::Variant Value(int col);

    // Movement.
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    void Move(long n, long from);
    void CancelEdit();

    // Editing.
    void SetValue(int col, const VARIANT& v);
    void Update();
    // The keys of the row just added to tr (rowid: the rowid it was given; cols: the columns set).
    std::vector<int64_t> NewRowKeys(const TableRef& tr, int64_t rowid, const std::vector<int>& cols);

    // The row is read again when next asked for; its statement holds no read meanwhile.
    void LetRowGo();

    void Delete();

    // Find.
    void Find(const std::string& criteria, int direction /* 0 first, 1 last, 2 next, 3 previous */);
    void FindMaterialized(const std::string& cond, int direction);
};

inline void Cursor::CheckOpen() const {
    if (closed || !src) Raise(3420);
    core->CheckOpen();
}

inline void Cursor::Land(size_t p) {
    pos = long(p);
    bof = eof = false;
    if (src->streamPos == p && src->stream && !src->keysOnly) {
        mode = StreamRow;
        modeStreamGen = src->streamGen;
        modeWriteGen = core->writeGen;
    } else {
        mode = NoRow;
    }
}

inline void Cursor::SetEof() {
    pos = long(src->known);
    eof = true;
    bof = src->known == 0;
    mode = NoRow;
}

inline sqlite3_stmt* Cursor::RowStmt() {
    if (bof || eof || pos < 0) Raise(3021);
    size_t p = size_t(pos);
    if (IsDeleted(p)) Raise(3167);
    if (src->forwardOnly) {
        if (src->suspended) src->Resume();  // back on the current row
        if (src->streamPos != p) Raise(3021);
        return src->RowStatement();
    }
    if (src->materialized) return nullptr;
    if (mode == StreamRow && src->streamPos == p && modeStreamGen == src->streamGen &&
        modeWriteGen == core->writeGen && !src->suspended)
        return src->stream;
    if (mode == FetchRow && modeWriteGen == core->writeGen) return fetch;
    if (!fetch) fetch = core->Prepare(src->fetchSql);
    sqlite3_reset(fetch);
    const int64_t* k = src->KeyAt(p);
    src->BindKeys(fetch, k);
    int rc = sqlite3_step(fetch);
    while (src->ByRowid(k) && src->CheckRowids(fetch)) {
        // Found again under new rowids: read by them.
        sqlite3_reset(fetch);
        src->BindKeys(fetch, k);
        rc = sqlite3_step(fetch);
    }
    if (rc == SQLITE_DONE) {
        sqlite3_reset(fetch);
        Raise(3167);
    }
    if (rc != SQLITE_ROW) {
        sqlite3_reset(fetch);
        RaiseSqlite(core->db, rc, src->name);
    }
    mode = FetchRow;
    modeWriteGen = core->writeGen;
    return fetch;
}

inline void Cursor::MoveNext() {
    CheckOpen();
    if (eof) Raise(3021);
    CancelEdit();
    if (src->forwardOnly) {
        if (src->StepStream()) Land(src->known - 1);
        else SetEof();
        return;
    }
    size_t p = bof ? 0 : size_t(pos) + 1;
    while (src->EnsureRow(p) && IsDeleted(p)) ++p;
    if (src->EnsureRow(p)) Land(p);
    else SetEof();
}

inline void Cursor::CancelEdit() {
    editMode = dbEditNone;
    std::fill(dirty.begin(), dirty.end(), 0);
}

}  // namespace dao::detail
