// The steps that bring a project of an earlier version up to this one,
// numbered in the order they were added and kept here together. The database
// layer brings the file itself up to date as it opens it (its format version,
// the order of its text indexes); these steps are about the program's own
// tables and settings.
#pragma once

#include "MdbUtils.h"

class CProject;

class CProjectUpgrade {
public:
    // Every step, in order, on a project just opened for writing; a step that
    // is not needed changes nothing. Said first, once: that the file was made
    // under the earlier comparison of text and holds values it tells apart.
    // False after the box when a step could not be written.
    static bool Run(CProject& project);
    // Step 2 alone: the tree's readers and writers meet projects that no open
    // has brought up to date. True when the table was rewritten; raises what
    // the database raised, the table then as it was.
    static bool StoreTreeAsText(const DatabasePtr& db);
};
