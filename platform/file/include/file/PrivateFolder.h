// A folder of one process's own for copies that are worth something only
// while the process runs, in the temporary folder (or, for copies kept with
// the cache, in the cache folder). It is a HeldFolder "<prefix>-<pid>-XXXXXX":
// no name in it can have been planted beforehand, nothing in it is reached
// through a link, and what a process that ended without cleaning up (killed,
// or crashed) left is removed by the next process that makes such a folder,
// by the rule of Leftovers.
//
// A temporary folder in which others may rename what is not theirs (writable
// by others and not sticky) is not used: the user's runtime folder, else the
// cache folder, stands in for it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "file/Error.h"

namespace file {

class HeldFolder;

class PrivateFolder : public std::enable_shared_from_this<PrivateFolder> {
public:
    class File;

    // The process's folder for prefix in root (the folder Root() gives when
    // empty), shared by every holder in the process and removed with the last
    // of them. Raises what Failure gives when it cannot be made.
    static std::shared_ptr<PrivateFolder> Share(const std::string& prefix, const std::string& root = {});
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Where it is, for messages.
    std::string Path() const;
    // Whether its name still leads to it.
    bool Intact() const;
    // A file of a name no file of the folder has had, "<n><suffix>".
    std::shared_ptr<File> NewFile(const std::string& suffix);
    // Copies the file at source into the folder under name, which no file of
    // it has: 0, or why source could not be read (ENOENT when it is not
    // there). Raises Failure(why, "the copy of '<source>'") when the copy
    // cannot be written.
    int Copy(const std::string& source, const std::string& name) const;
    // Why something (what) could not be made here, naming the folder and
    // saying what to do: kDiskFull for want of room, else kAccessError.
    Error Failure(int err, const std::string& what) const;
    // The same words for something made in root itself (the temporary folder
    // the database engine makes its own files in, the cache folder). moves,
    // when given, is the variable that decides root: a temporary folder the
    // program does not choose itself.
    static Error FailureIn(const std::string& root, int err, const std::string& what, const char* moves = nullptr);

    // The temporary folder: the first of $TMPDIR, $TMP, $TEMP and $TEMPDIR
    // that is a folder (the C++ library's order, TMPDIR first), else /tmp.
    static std::string TempRoot();
    // The program's cache folder: $TESSARY_CACHE, else $XDG_CACHE_HOME/tessary,
    // else ~/.cache/tessary.
    static std::string CacheRoot();
    // Where private folders are made: the temporary folder, unless others may
    // rename in it; then $XDG_RUNTIME_DIR, else the cache folder (made if
    // need be). Raises kAccessError naming the temporary folder when none serves.
    static std::string Root();
    // Removes what ended processes left in root.
    static void RemoveLeftovers(const std::string& root);
    // Whether folder is one others cannot rename in: the user's (or root's),
    // and writable by no one else unless sticky.
    static bool OwnFolder(const std::string& folder);

private:
    PrivateFolder(std::string root, std::unique_ptr<HeldFolder> held);

    std::string root_;
    std::unique_ptr<HeldFolder> held_;
    std::string reach_;  // the name that reaches the folder held: /proc/self/fd/<n>, or its path
    std::mutex mutex_;
    int named_ = 0;
};

// A file in a private folder, removed with what a database keeps beside it
// when its last holder lets it go.
class PrivateFolder::File {
public:
    File(std::shared_ptr<PrivateFolder> folder, std::string name);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The name to open it by: through the folder held, so that a folder
    // renamed and replaced meanwhile is never the one written, and a long
    // temporary folder does not make a long name.
    std::string Path() const;
    // Its name in the folder.
    const std::string& Name() const { return name_; }
    const std::shared_ptr<PrivateFolder>& Folder() const { return folder_; }

private:
    std::shared_ptr<PrivateFolder> folder_;
    std::string name_;
};

}  // namespace file
