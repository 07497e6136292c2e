// Another program's change as SQLite statements, drawn from the change's seed
// over the rows as they are now: which rows, which keys, which values.
//
// Each row carries its name, Rid, which the oracle goes by. Where the table
// has a key, the key names the row, as the program names it: a row keeps its
// Rid while it keeps its key (a key its comparison takes for the same
// included), takes the Rid its key had before when the key comes back, and
// gets a new one when its key is new. In a table without a key a row keeps
// its Rid while it lives. The other program keeps every key and Rid it has
// given out in a table of its own connection (temp.names).
#pragma once

#include "KeyCase.h"
#include "OtherProgram.h"

#include <string>

namespace keys {

class ChangeWriter {
public:
    explicit ChangeWriter(const KeyCase& c) : mCase(c) {}

    struct Statements {
        std::string sql;       // "" when there is nothing to change (no rows)
        bool plain = false;    // run outside a transaction (VACUUM)
        bool project = false;  // on the project's file, not the data file
    };
    // The table of names, made and filled from table T as it was made.
    std::string Names() const;
    // The change of table T, `cursor` the Rid of the row the walk stands on (0: none).
    Statements Of(const Change& change, const TableNow& now, long cursor);

private:
    std::string NewTag() { return "v" + std::to_string(++mVersion); }
    // The Rid of a row of this key, as SQL.
    std::string RidOf(const std::vector<std::string>& key);
    const KeyCase& mCase;
    long mNextRid = 1000000;  // Rids of new rows; the first rows are numbered from 1
    int mVersion = 0;
};

}  // namespace keys
