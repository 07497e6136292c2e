// Another program at work on the files: Python's sqlite3 module in a child
// process that lives as long as the test, fed one command a line over a pipe.
// It makes the tables, changes them between the reads of the program under
// test, and its own SELECT of the rows is the oracle of what is there.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace keys {

struct KeyCase;

// A row as the other program sees it, by its Rid (the name the test gives a
// row: kept while the row keeps its key, new when its key changes).
struct RowNow {
    std::string tag;                 // changes with every change of the row
    std::vector<std::string> key;    // the key fields, as literals
    std::vector<std::string> order;  // the values the statement sorts on, as literals
    std::string sort;                // S, as a literal
    long rank = 0;                   // place in the statement's order; equal when tied
    long rowid = 0;                  // where the row is named by its rowid alone (no key, or a Null in it)
    bool nullKey = false;            // ... a Null in its key: the rest of the key names it too
};

struct TableNow {
    std::map<long, RowNow> rows;
    long probeRank = -1;  // the rank of the row the walk stands on; -1 before its first row
};

class OtherProgram {
public:
    OtherProgram();
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    static bool Available();

    // Runs statements, in one immediate transaction unless plain; "ok", "busy"
    // (the file stayed locked), or "error: ..." (rolled back).
    std::string Run(const std::string& file, const std::string& sql, bool plain = false);
    // The rows of a SELECT, each value an SQLite literal; throws on an error.
    std::vector<std::vector<std::string>> Rows(const std::string& file, const std::string& sql);
    // The connection to the file is closed (and its temporary tables dropped).
    void Close(const std::string& file);

    // Table `table` of the case now, ranked by the case's order against the
    // probe; `where` keeps only some of its rows.
    TableNow Read(const std::string& file, const KeyCase& c, const std::string& where = "");
    // The walk stands on row `rid`: its sort values as they are now become the
    // probe (0: before the first row; a row that is gone leaves it as it was).
    void Probe(const std::string& file, const KeyCase& c, long rid);

private:
    std::vector<std::string> Call(const std::vector<std::string>& words);
    pid_t mChild = -1;
    int mTo = -1, mFrom = -1;
};

}  // namespace keys
