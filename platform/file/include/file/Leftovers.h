// What the program leaves in folders it shares with others, every name of one
// exact form, and the one rule for what a clean-up may remove there.
//
// In the temporary folder (or the user's runtime or cache folder standing in
// for it) and in the cache folder the program makes:
//   "<prefix>-<pid>-XXXXXX"  a process's own folder (HeldFolder), prefix
//                            tessary-read, tessary-settings or odbc; in it
//   "<n>.db", "<n>.txp"      its copies
// and beside a file it writes whole, or takes away:
//   ".<name>.XXXXXX"         a writer's own folder (HeldFolder); in it
//   "<name>"                 the file being written, or taken away
// each file with what a database keeps beside it ("-wal", "-shm", "-journal",
// ".lck", and those set aside with ".old"), and each folder with its lock file,
// which bears the folder's own name. Versions before this one left, holding no
// lock: "tessary-read-<pid>-<n>.db", "tessary-settings-<pid>-<n>.txp",
// "odbc-<pid>-<n>.db", "<16 hex digits>.db.tmp.<pid>" (a mirror being built),
// ".<name>.importing-<pid>-<n>", and ".<name>.XXXXXX" as a file (a graph
// being saved).
//
// A clean-up touches only names of these forms that are the user's own. A
// folder goes only when no process holds its lock, and only when everything in
// it is of the forms made there: it is removed name by name through the
// folder's own descriptor, and itself only while its name still leads to it. A
// file an older version left goes only when no lock is held on it and it was
// last written before the system started, so that no process running now made
// it. A process number decides nothing: the process may run in another pid
// namespace, or on another machine sharing the folder.
#pragma once

#include <string>

namespace file {

class Leftovers {
public:
    enum class Place {
        Own,     // a folder of the program's own files: temporary, runtime or cache
        Beside,  // a folder a file is written into
    };

    // Removes what processes that ended left in folder (a descriptor), of the forms made in place.
    static void Clean(int folder, Place place);

    // Whether entry, in a folder of the program's named folder, is a file the
    // program makes there (its lock file included). False for a folder of no form.
    static bool MadeIn(const std::string& folder, const std::string& entry);

    // Removes the file name in folder (a descriptor) and what a database
    // keeps beside it, each only when it is the user's own file.
    static void RemoveFile(int folder, const std::string& name);
};

}  // namespace file
