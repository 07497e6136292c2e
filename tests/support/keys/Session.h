// One key case's files and the other program's changes on them: the data
// file with table T of the case (and table Other, which no statement reads),
// the project's file where the case has one, and what the changes did.
#pragma once

#include "ChangeWriter.h"
#include "KeyCase.h"
#include "OtherProgram.h"
#include "PlacedRows.h"
#include "Walk.h"

#include <functional>
#include <string>

namespace keys {

class Session {
public:
    Session(OtherProgram& other, const KeyCase& c, std::string data, std::string project = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Makes the data file; "ok" or what went wrong.
    std::string Make();
    TableNow Now(const std::string& where = {}) { return mOther.Read(data, c, where); }
    // The walk stands on row `rid` (0: before its first row), having read
    // `reads` rows: a row it reads up to again after another program moved
    // it is probed where it is now.
    void Probe(long rid, size_t reads);

    // Whether changes are due at `step`; applies them, each once: letGo
    // first (the program holds no read meanwhile); the walk (standing on row
    // `cursor`) or the grid's rows see the table before and after them.
    bool Due(int step) const;
    void Changes(int step, Walk* walk, long cursor, const std::function<void()>& letGo, PlacedRows* placed = nullptr);

    OtherProgram& Other() { return mOther; }

    const KeyCase& c;
    const std::string data, project;
    bool dataChanged = false;  // another program changed rows of T
    bool rowidsMoved = false;  // ... in a way that gives rows new rowids
    bool renumbered = false;   // ... a refill or VACUUM, with rows that their rowid alone names
    bool testChanged = false;  // another program wrote the project's Test table

private:
    OtherProgram& mOther;
    ChangeWriter mWriter;
    size_t mNext = 0;
    long mProbed = 0;
    size_t mProbedAfter = 0;  // the reads of the walk when it was probed
    bool mRowidNamed = false;  // rows named by their rowid alone were in the table
};

}  // namespace keys
