// The Database handle: each call goes to the connection behind it.
#include <unistd.h>

#include <algorithm>

#include "engine.h"
#include "files.h"

namespace dao {
using namespace detail;

// Each call on the handle goes to the connection (Core) that its impl shares with the record sets
// opened on it, and most calls check first that the connection is still open. A record set opened
// here wraps a cursor built by OpenCursor on that same Core. ShareLinkCopies lets this database
// take over filled ODBC link copies that another database already holds, instead of filling its
// own.
Database::Database(std::unique_ptr<DatabaseImpl> impl) : impl_(std::move(impl)) {}

Database::~Database() = default;

std::string Database::Name() const { return impl_->core->path; }
std::string Database::Connect() const { return impl_->core->connect; }
bool Database::Updatable() const {
    impl_->core->CheckOpen();
    return !impl_->core->readOnly;
}
void Database::Close() {
    impl_->core->CheckOpen();
    impl_->core->Close();
}
void Database::Finish() { impl_->core->Finish(); }
void Database::CopyTo(const std::string& file) { impl_->core->CopyTo(file); }
void Database::ReadWithoutMapping(bool ownFile) {
    impl_->core->CheckOpen();
    // Mapping goes off first; with ownFile, main is then mapped again at kMappedBytes, so only the
    // other files are read unmapped.
    const std::string own = ownFile ? std::string("; PRAGMA main.mmap_size=") + kMappedBytes : std::string();
    sqlite3_exec(impl_->core->db, ("PRAGMA mmap_size=0" + own).c_str(), nullptr, nullptr, nullptr);
}
int Database::FileVersion() const { return impl_->core->formerVersion; }
bool Database::IndexesInOrder(const std::string& table) {
    Core& c = *impl_->core;
    c.CheckOpen();
    sqlite3_stmt* st = c.Prepare("SELECT name FROM pragma_index_list(?1, 'main')");
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    // The names are gathered and the statement finalized before IndexInOrder runs for any of them;
    // a table with no indexes answers true.
    std::vector<std::string> indexes;
    while (sqlite3_step(st) == SQLITE_ROW) indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const auto& index : indexes)
        if (!c.IndexInOrder(table, index)) return false;
    return true;
}
void Database::Interrupt() {
    if (impl_->core->db) sqlite3_interrupt(impl_->core->db);
}
void Database::EndReads() {
    Core& c = *impl_->core;
    // This only acts on an open connection with a statement part-way; otherwise nothing happens.
    if (!c.closed && c.db && c.Reading()) c.SuspendStreams();
}
void Database::ShareLinkCopies(const Database& other) {
    Core& c = *impl_->core;
    const Core& o = *other.impl_->core;
    c.CheckOpen();
    for (Link& l : c.links) {
        // Only an attached link whose empty copy is still waiting to be filled can take another's
        // copy.
        if (!l.pending || l.error || l.schema.empty()) continue;
        const Link* copied = nullptr;
        // The last link of the other database that matches on connect and source, and has a filled
        // copy, wins.
        for (const Link& ol : o.links)
            if (!ol.pending && !ol.error && ol.snapshot && ol.connect == l.connect && ol.source == l.source)
                copied = &ol;
        if (!copied || ::access(copied->snapshot->Path().c_str(), R_OK) != 0) continue;
        // The empty copy made at the open goes; the other's is attached under its name.
        c.SuspendStreams();
        if (sqlite3_exec(c.db, ("DETACH DATABASE " + QuoteIdent(l.schema)).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            continue;
        c.attached.erase(l.snapshot->Path());
        l.pending.reset();
        // The copy is now shared; it goes with the last link holding it.
        l.snapshot = copied->snapshot;
        sqlite3_stmt* st = c.Prepare("ATTACH DATABASE ?1 AS " + QuoteIdent(l.schema));
        const std::string uri = ReadOnlyUri(l.snapshot->Path());
        sqlite3_bind_text(st, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            // The link then raises 3343 with the copy's path when used, and is no longer attached.
            l.error = 3343;
            l.errorArg = l.snapshot->Path();
            l.schema.clear();
        } else {
            c.attached.emplace(l.snapshot->Path(), l.schema);
        }
        // Cached table info is cleared because the schema now names a different file.
        c.infoCache.clear();
        c.Changed(true);
    }
}
void Database::Execute(const std::string& sql, int options) { impl_->core->Execute(sql, options); }
long Database::RecordsAffected() const { return impl_->core->recordsAffected; }
dao::TableDefs& Database::TableDefs() {
    impl_->core->CheckOpen();
    return *impl_->tableDefs;
}

TableDef Database::CreateTableDef(const std::string& name, long attributes, const std::string& sourceTableName,
                                  const std::string& connect) {
    impl_->core->CheckOpen();
    auto t = std::make_shared<TableDefImpl>();
    t->core = impl_->core;
    t->name = name;
    t->attributes = attributes;
    t->sourceTable = sourceTableName;
    t->connect = connect;
    return TableDef(t);
}

std::shared_ptr<Recordset> Database::OpenRecordset(const std::string& nameOrSql, RecordsetType type, int options,
                                                   long firstRows) {
    auto cur = OpenCursor(impl_->core, nameOrSql, type, options, firstRows);
    auto impl = std::make_unique<RecordsetImpl>();
    impl->cursor = cur;
    return std::make_shared<Recordset>(std::move(impl));
}

void Database::BeginTrans() { impl_->core->Begin(); }
void Database::CommitTrans() { impl_->core->Commit(); }
void Database::Rollback() { impl_->core->Rollback(); }

}  // namespace dao
