// One case of the differential test of rows found again by a table's key: a
// table drawn from the keys SQLite allows, its rows, a read path, and another
// program's changes between the path's blocks. A case is drawn from a seed and
// an index, written as one line of text and read back from it, so that a
// failing case is run again, made smaller and kept as a numbered case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keys {

enum class Kind : int {
    Rowid,                  // INTEGER PRIMARY KEY: the rowid itself
    RowidDesc,              // INTEGER PRIMARY KEY DESC, which SQLite does not take for the rowid
    Int,                    // INT, BIGINT or LONG PRIMARY KEY
    Text,                   // TEXT PRIMARY KEY (BINARY)
    TextNocase,             // TEXT COLLATE NOCASE PRIMARY KEY
    TextRtrim,              // TEXT COLLATE RTRIM PRIMARY KEY
    Real,                   // REAL PRIMARY KEY
    Blob,                   // BLOB PRIMARY KEY
    Untyped,                // a key of no declared type
    WithoutRowid,           // one field, WITHOUT ROWID
    CompositeRowid,         // PRIMARY KEY (K1, K2)
    CompositeWithoutRowid,  // PRIMARY KEY (K1, K2) WITHOUT ROWID
    NoKey,                  // no key at all
    UniqueOnly,             // a UNIQUE index, no primary key
    Count
};

enum class Path : int {
    Forward,   // a dynaset walked forward, its reads let go between blocks
    Backward,  // MoveLast, then walked back
    Jump,      // MoveLast, Move by n, MoveFirst, AbsolutePosition; then a full walk
    Find,      // FindFirst/FindNext and FindLast/FindPrevious chains, with and without a match
    Edit,      // a forward walk that edits and deletes rows of its own
    Loop,      // a forward-only loop over a linked table, committing between blocks
    Grid,      // the data grid's model pages, count, marks, sorted or not
    Marks,     // rows marked in the grid and read back
    Classify,  // the classification run over a range of test rows
    Count
};

enum class Op : int {
    Delete,       // rows deleted
    Insert,       // new rows anywhere
    InsertNear,   // new rows beside an existing one (same sort value, neighbouring key)
    Replace,      // INSERT OR REPLACE of existing keys
    UpdateSort,   // sort values changed
    UpdateValue,  // other values changed
    UpdateKey,    // keys changed: the old row is gone, a new one comes
    Refill,       // the table dropped and filled again in another order
    Vacuum,
    OtherTable,   // a write to a table the reads do not read
    TestTable,    // a write to the project's own table of test rows
    Count
};

struct Change {
    Op op = Op::Delete;
    uint32_t seed = 0;
    int at = 0;  // applied after this block of the path (or this step)
};

struct KeyCase {
    Kind kind = Kind::Int;
    std::string keyType;   // the key field's declared type (K1's for a composite key)
    std::string key2Type;  // K2's, composite keys only
    std::string sortType;  // S's
    bool nulls = false;        // Null keys, where the kind allows them
    bool mixed = false;        // key values of another type than the field's
    bool wal = true;           // the data file in WAL mode (else a rollback journal)
    bool rowidColumn = false;  // a column of its own named rowid
    bool fit = false;          // keys a project takes: numbers within 2^53, texts of 255 characters at most
    int rows = 0;
    uint32_t dataSeed = 0;
    Path path = Path::Forward;
    int order = 0;  // the statement's ORDER BY: see JetOrder
    int block = 1;  // rows (or steps) between two chances of a change
    int variant = 0;
    uint32_t pathSeed = 0;
    std::vector<Change> changes;

    // Case `index` of the cases drawn from `seed`, on one of `paths`.
    static KeyCase Draw(uint64_t seed, int index, const std::vector<Path>& paths);
    std::string Text() const;
    static std::optional<KeyCase> Parse(const std::string& text);
    // Cases one step smaller (fewer changes, fewer rows, fewer kinds of value), for shrinking.
    std::vector<KeyCase> Smaller() const;

    bool Composite() const { return kind == Kind::CompositeRowid || kind == Kind::CompositeWithoutRowid; }
    bool HasRowid() const { return kind != Kind::WithoutRowid && kind != Kind::CompositeWithoutRowid; }
    // A row is named by a key of the table (primary or unique), not by its place.
    bool Named() const { return kind != Kind::NoKey; }
    // The table's rows are told apart by nothing but the rowid, which a
    // refill, a VACUUM or a REPLACE renumbers.
    bool RowidNamed() const { return kind == Kind::NoKey || kind == Kind::UniqueOnly || kind == Kind::CompositeRowid; }
    std::vector<std::string> KeyFields() const;
    // The key field's declared type (of K2, the project's key, for a composite key).
    std::string ProjectKeyType() const;

    // The table as SQLite statements: made, and filled.
    std::string Create(const std::string& table) const;
    std::string Fill(const std::string& table) const;
    // The columns in the order of Create.
    std::vector<std::string> Columns() const;

    // The ORDER BY of the statements (Jet; columns after prefix), "" for none,
    // and the same order as SQLite terms: text by NOCASE, as the program sorts it.
    std::string JetOrder(const std::string& prefix = {}) const;
    struct Term {
        std::string column;
        std::string collation;
        bool desc = false;
    };
    std::vector<Term> OrderTerms() const;
    bool Ordered() const { return order != 0; }
};

const char* KindName(Kind k);
const char* PathName(Path p);
const char* OpName(Op o);
// Whether a field of this declared type is text to the program (text is
// compared, sorted and grouped by NOCASE).
bool TextType(const std::string& declared);

}  // namespace keys
