// A folder of one process's own in the temporary folder, for copies that are
// worth something only while the process runs. It is made with mkdtemp (a
// new name, mode 0700), so no name in it can have been planted beforehand and
// nothing in it is reached through a link; the process keeps a lock on it
// while it lives. What a process that ended without cleaning up (killed, or
// crashed) left is removed by the next process that makes such a folder.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

namespace file {

class PrivateFolder {
public:
    // The process's folder for names starting with prefix, "<prefix>-<pid>-XXXXXX"
    // in the temporary folder, shared by every holder in the process and
    // removed with the last of them. Raises Error (kDiskFull, kAccessError)
    // when it cannot be made.
    static std::shared_ptr<PrivateFolder> Share(const std::string& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Whether the name still leads to the folder made (in a shared temporary
    // folder that is not sticky, another user can move it and put a link in
    // its place).
    bool Intact() const;
    // A name in the folder that no file of it has had: "<path>/<n><suffix>".
    std::string NewName(const std::string& suffix);

    // The temporary folder: $TMPDIR when set, else /tmp.
    static std::string TempRoot();
    // Removes what processes that have ended left under prefix in the
    // temporary folder: their folders, and the files that versions which made
    // no folder left as "<prefix>-<pid>-...". Only the user's own are touched.
    static void RemoveLeftovers(const std::string& prefix);

private:
    PrivateFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd), owner_(::getpid()) {}

    std::string path_;
    int fd_;        // the folder, holding the lock that says its process lives
    pid_t owner_;   // a child made by fork does not remove its parent's folder
    std::atomic<int> named_{0};
};

}  // namespace file
