// Numbered errors: the descriptions application code shows after "Error: n. ".
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "file/Error.h"
#include "file/PrivateFolder.h"
#include "internal.h"

namespace dao {

// The base is built from description before description_ moves from it: bases are always
// initialized before members, so what() keeps the full text while Number-style accessors can read
// number_ and description_ apart.
DaoError::DaoError(long number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

// A known number gives its text with each '|' replaced by arg, e.g. (3010, "Orders") gives "Table
// 'Orders' already exists."; an unknown number gives "Database error n." with a non-empty arg
// added in parentheses, e.g. (4000, "x") gives "Database error 4000. (x)".
std::string ErrorDescription(long number, std::string_view arg) {
    // Built once, on the first call; C++ makes that initialization thread-safe. The map is keyed
    // by number, so the order the entries are written in has no effect on lookup.
    static const std::map<long, const char*> kText = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {91, "Object variable or With block variable not set"},
        {94, "Invalid use of Null"},
        {3001, "Invalid argument."},
        {3006, "Database '|' is exclusively locked."},
        {3010, "Table '|' already exists."},
        {3011, "The database engine could not find the object '|'."},
        {3020, "Update or CancelUpdate without AddNew or Edit."},
        {3021, "No current record."},
        {3022, "The changes you requested to the table were not successful because they would create "
               "duplicate values in the index, primary key, or relationship. Change the data in the field "
               "or fields that contain duplicate data, remove the index, or redefine the index to permit "
               "duplicate entries and try again."},
        {3024, "Could not find file '|'."},
        {3027, "Cannot update. Database or object is read-only."},
        {3034, "You tried to commit or rollback a transaction without first beginning a transaction."},
        {3043, "Disk or network error."},
        {3044, "'|' is not a valid path. Make sure that the path name is spelled correctly and that you "
               "are connected to the server on which the file resides."},
        {3045, "Could not use '|'; file already in use."},
        {3049, "Cannot open database '|'. It may not be a database that your application recognizes, or "
               "the file may be corrupt."},
        {3050, "Could not lock file."},
        {3051, "The database engine cannot open the file '|'. It is already opened exclusively by another "
               "user, or you need permission to view its data."},
        {3059, "Operation canceled by user."},
        {3061, "Too few parameters. Expected |."},
        {3070, "The database engine does not recognize '|' as a valid field name or expression."},
        {3075, "Syntax error in query expression '|'."},
        {3077, "Syntax error in expression."},
        {3078, "The database engine cannot find the input table or query '|'. Make sure it exists and "
               "that its name is spelled correctly."},
        {3085, "Undefined function '|' in expression."},
        {3086, "Could not delete from specified tables."},
        {3125, "'|' is not a valid name. Make sure that it does not include invalid characters or punctuation "
               "and that it is not too long."},
        {3129, "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."},
        {3131, "Syntax error in FROM clause."},
        {3134, "Syntax error in INSERT INTO statement."},
        {3144, "Syntax error in UPDATE statement."},
        {3151, "ODBC--connection to '|' failed."},
        {3163, "The field is too small to accept the amount of data you attempted to add. Try inserting "
               "or pasting less data."},
        {3167, "Record is deleted."},
        {3196, "The database engine could not use '|'; the file is already in use by another person or "
               "process."},
        {3197, "The database engine stopped the process because you and another user are attempting to change the "
               "same data at the same time."},
        {3204, "Database already exists."},
        {3211, "The database engine could not lock table '|' because it is already in use by another "
               "person or process."},
        {3219, "Invalid operation."},
        {3251, "Operation is not supported for this type of object."},
        {3265, "Item not found in this collection."},
        {3283, "Primary key already exists."},
        {3290, "Syntax error in CREATE TABLE statement."},
        {3292, "Syntax error in field definition."},
        {3293, "Syntax error in ALTER TABLE statement."},
        {3314, "The field '|' cannot contain a Null value because the Required property for this field "
               "is set to True. Enter a value in this field."},
        {3343, "Unrecognized database format '|'."},
        {3349, "Numeric field overflow."},
        {3356, "You attempted to open a database that is already opened exclusively by another user. "
               "Try again when the database is available."},
        {3360, "Query is too complex."},
        {3367, "Cannot append. An object with that name already exists in the collection."},
        {3371, "Cannot find table or constraint."},
        {3376, "Table '|' does not exist."},
        {3380, "Field '|' already exists in table."},
        {3420, "Object invalid or no longer set."},
        {3421, "Data type conversion error."},
        {3426, "This action was cancelled by an associated object."},
        {3464, "Data type mismatch in criteria expression."},
        {3860, "The file '|' was written by a newer version of this program, which may store what this version "
               "cannot read. It is not opened, so that nothing in it changes: open it with that version."},
        {3800, "'|' is not an index in this table."},
        {3709, "The search key was not found in any record."},
    };
    // The one text of a full disk, as every writer of the program gives it; arg says for what.
    if (number == file::kDiskFull) return file::DiskFullText(std::string(arg));
    auto it = kText.find(number);
    // The fallback text holds no '|', so the loop below never inserts arg into it; only the last
    // step adds arg for an unknown number.
    std::string text = it != kText.end() ? it->second : "Database error " + std::to_string(number) + ".";
    std::string out;
    // Each '|' in the text takes arg. Since the loop walks text and not out, a '|' inside arg is
    // copied as it stands and is not expanded again.
    for (char c : text) {
        if (c == '|') out += arg;
        else out += c;
    }
    // A known text without '|' (3021, say) drops arg; only unknown numbers carry it.
    if (it == kText.end() && !arg.empty()) out += std::string(" (") + std::string(arg) + ")";
    return out;
}

namespace detail {

// Always throws. RaiseSqlite relies on this: its switch cases end in Raise with no break and must
// not fall through.
void Raise(long number, std::string_view arg) {
    throw DaoError(number, ErrorDescription(number, arg));
}

// The detail follows after one space only when non-empty, so with an empty detail this gives the
// same text as Raise.
void RaiseWithDetail(long number, std::string_view arg, std::string_view detail) {
    std::string text = ErrorDescription(number, arg);
    if (!detail.empty()) text += " " + std::string(detail);
    throw DaoError(number, text);
}

// RaiseSqlite parses this form back out of SQLite's error message. For example, 3075 with "x"
// gives "#3075#Syntax error in query expression 'x'.", which becomes DaoError(3075, "Syntax error
// in query expression 'x'.").
std::string EncodeFunctionError(long number, std::string_view arg) {
    return "#" + std::to_string(number) + "#" + ErrorDescription(number, arg);
}

namespace {

// Guards gNames, which NameConnection writes and FileOf reads from any thread.
std::mutex gNamesMutex;
// Maps each connection to the path set by NameConnection. An entry stays until NameConnection is
// called for it with an empty path.
std::unordered_map<sqlite3*, std::string> gNames;

// The file a failing connection works on, as the person knows it.
std::string FileOf(sqlite3* db) {
    if (!db) return {};
    {
        // The lock covers only the map lookup, so the SQLite call below runs unlocked.
        std::lock_guard<std::mutex> lock(gNamesMutex);
        auto it = gNames.find(db);
        if (it != gNames.end()) return it->second;
    }
    // Falls back to the engine's own name for the main database. That name can be null or empty
    // (an in-memory database), which gives "".
    const char* file = sqlite3_db_filename(db, "main");
    return file ? file : "";
}

// Whether other files are attached to the connection (linked tables), any of
// which may be the one that failed.
bool HasAttachedFiles(sqlite3* db) {
    // SQLite numbers main as 0 and temp as 1, so attached databases start at 2, and
    // sqlite3_db_name returns null past the last one. An attached database with an empty file name
    // is passed over.
    for (int i = 2; db; ++i) {
        const char* name = sqlite3_db_name(db, i);
        if (!name) return false;
        const char* file = sqlite3_db_filename(db, name);
        if (file && *file) return true;
    }
    return false;
}

// The folder SQLite makes its temporary files in, as SQLite itself finds it.
std::string TemporaryFolder(sqlite3* db) {
    char* name = nullptr;
    std::string folder;
    // The file control asks SQLite for the name it would give a temporary file. Its memory is
    // released by sqlite3_free below, which also accepts null.
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_TEMPFILENAME, &name) == SQLITE_OK && name && *name) {
        folder = name;
        const size_t slash = folder.rfind('/');
        // Keeps the folder part: "/tmp/f" gives "/tmp", "/f" (slash at 0) gives "/", and a bare
        // name gives ".".
        folder = slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
    }
    sqlite3_free(name);
    return folder.empty() ? file::PrivateFolder::TempRoot() : folder;
}

// The variable that moves SQLite's temporary folder: SQLITE_TMPDIR, which it
// looks at before TMPDIR, when set.
const char* TemporaryFolderVariable() {
    // An empty SQLITE_TMPDIR counts as unset, so TMPDIR is named.
    const char* own = std::getenv("SQLITE_TMPDIR");
    return own && *own ? "SQLITE_TMPDIR" : "TMPDIR";
}

// No room for what was being written to the file, or to SQLite's temporary
// files for it: then that folder is named, with what to do.
[[noreturn]] void RaiseDiskFull(sqlite3* db, const std::string& path) {
    // When the full device was the one holding SQLite's temporary files, the error names that
    // folder and the variable that moves it, and takes its number and text from file::Error.
    if (TemporaryFileFoundNoRoom()) {
        const file::Error full = file::PrivateFolder::FailureIn(
            TemporaryFolder(db), ENOSPC, "the database engine's temporary files", TemporaryFolderVariable());
        throw DaoError(full.Number(), full.what());
    }
    // A known path is quoted: "/data/a.db" becomes "'/data/a.db'". ErrorDescription then hands it
    // to DiskFullText.
    Raise(file::kDiskFull, path.empty() ? "" : "'" + path + "'");
}

}  // namespace

bool DiskFull(sqlite3* db, int rc) {
    // rc & 0xFF reduces an extended code to its primary one, e.g. SQLITE_IOERR_WRITE (778) becomes
    // 10, SQLITE_IOERR.
    if ((rc & 0xFF) == SQLITE_FULL) return true;
    // Without a connection, no system error is known, and an I/O error is then not taken as a full
    // disk.
    const int err = db ? sqlite3_system_errno(db) : 0;
    return (rc & 0xFF) == SQLITE_IOERR && file::IsDiskFull(err);
}

void NameConnection(sqlite3* db, const std::string& path) {
    std::lock_guard<std::mutex> lock(gNamesMutex);
    // An empty path forgets the connection, so FileOf falls back to the engine's name; otherwise
    // the new path replaces any earlier one.
    if (path.empty()) gNames.erase(db);
    else gNames[db] = path;
}

// Always throws. The message is tested in order: the "#n#" form of EncodeFunctionError, then
// constraint codes, then primary codes that name the file, then SQLite's message prefixes, and
// finally the generic 3146.
void RaiseSqlite(sqlite3* db, int rc, std::string_view context) {
    // Without a connection only the code's generic text is at hand, which never starts with '#'.
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    std::string m = msg ? msg : "";
    // Our own functions report "#n#description".
    if (m.size() > 2 && m[0] == '#') {
        size_t hash = m.find('#', 1);
        if (hash != std::string::npos) {
            // strtol stops at the second '#': "#3075#text" gives n = 3075 and the description
            // "text". No digits give 0.
            long n = std::strtol(m.c_str() + 1, nullptr, 10);
            throw DaoError(n, m.substr(hash + 1));
        }
    }
    int primary = rc & 0xFF;
    // Without a connection, rc itself is taken as the extended code, so an extended rc still
    // matches the constraint tests.
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    if (ext == SQLITE_CONSTRAINT_PRIMARYKEY || ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_ROWID)
        Raise(3022);
    if (ext == SQLITE_CONSTRAINT_NOTNULL) {
        // "NOT NULL constraint failed: T.F"
        auto colon = m.rfind('.');
        // From "NOT NULL constraint failed: T.F" the part after the last '.' gives "F". Without a
        // dot the arg is empty and the text reads "The field ''".
        Raise(3314, colon != std::string::npos ? std::string_view(m).substr(colon + 1) : std::string_view());
    }
    // What failed here is the file, not the statement or table being worked on.
    const std::string file = FileOf(db);
    // Which of the attached files failed can't be told from the code, so the text points the
    // person at all of them.
    const std::string linked = HasAttachedFiles(db) ? " (or one of the files linked to it)" : "";
    // Each case ends in a throw (Raise and RaiseDiskFull never return). default alone goes on to
    // the message tests.
    switch (primary) {
    case SQLITE_NOTADB:
        throw DaoError(3343, "Unrecognized database format '" + file + "'" + linked + ".");
    case SQLITE_CORRUPT:
        throw DaoError(3049, "The database file '" + file + "'" + linked +
                                 " is damaged: the database engine found it malformed. Restore it from a "
                                 "backup copy.");
    case SQLITE_READONLY:
        // A reader that may not write the log's index met it while another
        // program was changing it, and cannot repair it itself: in use, not
        // a file that refuses changes.
        if (ext == SQLITE_READONLY_RECOVERY || ext == SQLITE_READONLY_CANTINIT || ext == SQLITE_READONLY_CANTLOCK)
            Raise(3196, file);
        // Any other read-only code means the file or connection refuses changes.
        Raise(3027);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // Busy and locked are both reported as the file being in use by another.
        Raise(3196, file);
    case SQLITE_CANTOPEN:
        throw DaoError(3024, "The database engine could not open '" + file +
                                 "' or a file it needs beside it (its journal or a temporary file).");
    case SQLITE_INTERRUPT:
        Raise(3059);
    case SQLITE_FULL:
        RaiseDiskFull(db, file);
    case SQLITE_CONSTRAINT:
        // The remaining constraint kinds keep SQLite's whole message, since it names what failed.
        throw DaoError(3317, "One or more values are prohibited by the validation rule set for the table: " + m);
    case SQLITE_IOERR:
        // A write the device had no room for is a full disk, whatever step failed.
        if (DiskFull(db, rc)) RaiseDiskFull(db, file);
        // Any other I/O error is a generic disk or network error.
        Raise(3043);
    default:
        break;
    }
    // rfind(prefix, 0) == 0 tests for a prefix: "no such table: Orders" gives "Orders" from offset
    // 15.
    if (m.rfind("no such table: ", 0) == 0) Raise(3078, std::string_view(m).substr(15));
    // An unknown column is reported as a missing parameter with its name: "no such column: Qty"
    // gives "Too few parameters. Expected 1. (Qty)".
    if (m.rfind("no such column: ", 0) == 0) throw DaoError(3061, "Too few parameters. Expected 1. (" + m.substr(16) + ")");
    if (m.rfind("no such function: ", 0) == 0) Raise(3085, std::string_view(m).substr(18));
    if (m.find("already exists") != std::string::npos) {
        // "table Orders already exists" skips its first word, leaving "Orders already exists",
        // then cuts at the next space to give "Orders".
        auto q1 = m.find(' ');
        std::string name = q1 != std::string::npos ? m.substr(q1 + 1) : m;
        auto sp = name.find(' ');
        Raise(3010, name.substr(0, sp));
    }
    if (m.find("syntax error") != std::string::npos || m.find("incomplete input") != std::string::npos)
        Raise(3075, context);
    throw DaoError(3000 + 146, "Database operation failed: " + m);  // 3146: the generic call failure
}

}  // namespace detail
}  // namespace dao
