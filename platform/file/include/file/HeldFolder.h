// A folder of one process's own inside a folder others may share: made under
// a new name as mkdtemp makes it ("<head>XXXXXX", mode 0700), and locked from
// before anything is put in it until it is removed. The lock is an
// open-file-description lock on the lock file inside it, which bears the
// folder's own name: it is seen from another pid namespace and, on a network
// file system, from another machine, and it goes with the process however the
// process ends. The folder itself is also held with flock, which versions
// before this one look for.
//
// Everything is reached through descriptors: the folder's files by their names
// in the folder held, the folder by its name in the parent held, and only while
// that name still leads to it. A name moved aside and replaced by a link leads
// nowhere the folder's owner did not make.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace file {

class HeldFolder {
public:
    // A new folder "<head>XXXXXX" in parent (a descriptor, kept as a copy of
    // its own; parentPath names it), locked. Null with *err set when none can
    // be made.
    static std::unique_ptr<HeldFolder> Make(int parent, const std::string& parentPath, const std::string& head,
                                            int* err);
    // Removes what the program made in it, then the folder (not in a child made by fork).
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    std::string Path() const;
    // Whether its name in the parent still leads to it.
    bool Intact() const;
    // Removes a file of it by its name in it.
    void Remove(const std::string& file) const;

    // Removes the folder entry in parent when it is a held folder that no
    // process holds, the user's own, holding only what the program makes
    // there. Its lock is taken while it is emptied.
    static void RemoveIfLeft(int parent, const std::string& entry);

private:
    HeldFolder(int parent, std::string parentPath) : parent_(parent), parentPath_(std::move(parentPath)) {}
    // Takes the folder just made for this process: 0, EAGAIN when a clean-up
    // took it first, else why it cannot be locked (and it is removed).
    int Hold();

    int parent_ = -1;
    int fd_ = -1;
    int lock_ = -1;
    std::string parentPath_;
    std::string name_;
    pid_t owner_ = 0;
};

}  // namespace file
