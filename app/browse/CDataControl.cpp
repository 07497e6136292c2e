/*
 * Holds the database and the record set that the grid reads. A change of database name closes
 * both, and Refresh reopens the database only when it is closed, then opens the dynaset over the
 * record source. The find and bookmark calls move the record set's current row and emit Moved so
 * that the grid follows. The database is kept across Refreshes until a name change or Close.
 */
#include "CDataControl.h"
#include "ErrorGuard.h"

CDataControl::CDataControl(QObject* parent) : QObject(parent) {}

CDataControl::~CDataControl() = default;

void CDataControl::SetDatabaseName(const std::string& name) {
    // Setting the same name keeps the open connection.
    if (name != mDatabaseName) Close();
    mDatabaseName = name;
}

void CDataControl::Close() {
    // The record set is let go before its database is closed.
    mRecordset.reset();
    if (mDatabase) {
        base::RecordErrors("CDataControl::Close", [&] {
            // A failing close is only recorded; the pointer is dropped either way.
            mDatabase->Close();
        });
        mDatabase.reset();
    }
}

void CDataControl::Refresh() {
    // The old record set goes first, so a failure below leaves none.
    mRecordset.reset();
    try {
        if (!mDatabaseName.empty() && !mRecordSource.empty()) {
            // The read-only setting only takes effect when the database is opened here, since an
            // open database is reused.
            if (!mDatabase) mDatabase = dao::DBEngine::OpenDatabase(mDatabaseName, false, mReadOnly);
            // A sorted view shows its first rows before all of them are sorted.
            mRecordset = mDatabase->OpenRecordset(mRecordSource, dao::RecordsetType::Dynaset,
                                                  (mReadOnly ? dao::dbReadOnly : 0) | dao::dbFirstRowsFast, mFirstRows);
        }
    } catch (...) {
        // No half-opened record set is kept.
        mRecordset.reset();
        throw;
    }
}

bool CDataControl::Find(void (dao::Recordset::*find)(const std::string&), const std::string& criteria) {
    if (!mRecordset) return false;
    ((*mRecordset).*find)(criteria);
    const bool found = !mRecordset->NoMatch();
    // Moved is emitted only when a row matched; with no record set the result is false and nothing
    // is emitted.
    if (found) emit Moved();
    return found;
}

bool CDataControl::FindFirst(const std::string& c) { return Find(&dao::Recordset::FindFirst, c); }
bool CDataControl::FindLast(const std::string& c) { return Find(&dao::Recordset::FindLast, c); }
bool CDataControl::FindNext(const std::string& c) { return Find(&dao::Recordset::FindNext, c); }
bool CDataControl::FindPrevious(const std::string& c) { return Find(&dao::Recordset::FindPrevious, c); }

void CDataControl::SetBookmark(int64_t bookmark) {
    if (!mRecordset) return;
    mRecordset->SetBookmark(bookmark);
    // Emitted after every bookmark move, even onto the current row.
    emit Moved();
}

