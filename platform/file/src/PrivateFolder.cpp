// Private folders in the temporary or cache folder, and the files in them.
#include "file/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "file/HeldFolder.h"
#include "file/Leftovers.h"

namespace file {

namespace {

std::mutex gMutex;

// Never freed: holders may outlive static destruction.
std::map<std::string, std::weak_ptr<PrivateFolder>>& Folders() {
    // Keyed by root, '/', prefix and used under gMutex; a weak pointer, so the folder goes when
    // its last holder lets go and the next Share for that key makes a new one in the same slot.
    static auto* folders = new std::map<std::string, std::weak_ptr<PrivateFolder>>;
    return *folders;
}

// The folder, made private when made here.
bool MakeFolders(const std::string& folder) {
    std::error_code ec;
    // Only the last folder of the path is set to 0700, and only when this call made it: one
    // already there, and those made above it on the way, keep their permissions.
    if (std::filesystem::create_directories(folder, ec)) ::chmod(folder.c_str(), 0700);
    return !ec;
}

// How messages name root, and the variable that moves it: the one given for a
// temporary folder the program does not choose, else the program's own.
std::pair<std::string, const char*> Named(const std::string& root, const char* variable) {
    // With no variable given, a root equal to CacheRoot but not to TempRoot is the cache folder
    // with TESSARY_CACHE; anything else is a temporary folder, with TMPDIR unless a variable is
    // given.
    if (!variable && root != PrivateFolder::TempRoot() && root == PrivateFolder::CacheRoot())
        return {"the cache folder '" + root + "'", "TESSARY_CACHE"};
    return {"the temporary folder '" + root + "'", variable ? variable : "TMPDIR"};
}

// Names longer than this are refused by programs the copies are given to
// (SQLite takes 512 bytes); a folder reached only by its path must leave room.
constexpr size_t kLongestReach = 400;

}  // namespace

std::string PrivateFolder::TempRoot() {
    std::error_code ec;
    std::string root = std::filesystem::temp_directory_path(ec).string();
    if (ec || root.empty()) root = "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string PrivateFolder::CacheRoot() {
    // Taken in this order, an empty variable counting as unset; the last resort carries the
    // effective user id, so users sharing /tmp get separate folders.
    if (const char* c = std::getenv("TESSARY_CACHE"); c && *c) return c;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return std::string(x) + "/tessary";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.cache/tessary";
    return "/tmp/tessary-cache-" + std::to_string(::geteuid());
}

bool PrivateFolder::OwnFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Writable by group or others is allowed only with the sticky bit, and the owner must be this
    // user or root: a root-owned 1777 /tmp passes, a 0777 one does not.
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
    return !othersWrite && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

std::string PrivateFolder::Root() {
    const std::string temp = TempRoot();
    struct stat st {};
    // A folder that is not there is named when nothing can be made in it.
    if (::stat(temp.c_str(), &st) != 0 || OwnFolder(temp)) return temp;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && OwnFolder(runtime))
        return runtime;
    const std::string cache = CacheRoot();
    if (MakeFolders(cache) && OwnFolder(cache)) return cache;
    throw AccessError("the temporary folder '" + temp +
                      "' is not used: others may rename what is in it (it is writable by others and not sticky), "
                      "and no folder of the user's own stands in for it. Set TMPDIR to a folder of your own.");
}

void PrivateFolder::RemoveLeftovers(const std::string& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    Leftovers::Clean(fd, Leftovers::Place::Own);
    ::close(fd);
}

std::shared_ptr<PrivateFolder> PrivateFolder::Share(const std::string& prefix, const std::string& root) {
    std::lock_guard<std::mutex> guard(gMutex);
    const std::string where = root.empty() ? Root() : root;
    std::weak_ptr<PrivateFolder>& slot = Folders()[where + '/' + prefix];
    if (auto folder = slot.lock()) return folder;
    const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FailureIn(where, errno, "a folder of the program's own");
    Leftovers::Clean(fd, Leftovers::Place::Own);
    int err = 0;
    // The head gives names such as "odbc-4242-" plus six letters or digits, the form "odbc-#-@"
    // that Leftovers::Clean looks for, so a folder a killed process left is seen by a later Share.
    std::unique_ptr<HeldFolder> held = HeldFolder::Make(fd, where, prefix + "-" + std::to_string(::getpid()) + "-", &err);
    ::close(fd);
    if (!held) throw FailureIn(where, err, "a folder of the program's own");
    std::shared_ptr<PrivateFolder> folder(new PrivateFolder(where, std::move(held)));
    // The folder is not kept: the throw drops its only pointer and the HeldFolder's destructor
    // empties and removes it; slot never gets it.
    if (folder->reach_.size() > kLongestReach) throw FailureIn(where, ENAMETOOLONG, "a folder of the program's own");
    slot = folder;
    return folder;
}

PrivateFolder::PrivateFolder(std::string root, std::unique_ptr<HeldFolder> held)
    : root_(std::move(root)), held_(std::move(held)) {
    // Through the descriptor where the system lends its name; else the path.
    const std::string self = "/proc/self/fd/" + std::to_string(held_->Fd());
    struct stat named {}, fd {};
    const bool lent = ::stat(self.c_str(), &named) == 0 && ::fstat(held_->Fd(), &fd) == 0 &&
                      named.st_dev == fd.st_dev && named.st_ino == fd.st_ino;
    reach_ = lent ? self : held_->Path();
}

PrivateFolder::~PrivateFolder() = default;

std::string PrivateFolder::Path() const { return held_->Path(); }

bool PrivateFolder::Intact() const { return held_->Intact(); }

Error PrivateFolder::Failure(int err, const std::string& what) const { return FailureIn(root_, err, what); }

Error PrivateFolder::FailureIn(const std::string& root, int err, const std::string& what, const char* moves) {
    const auto [named, variable] = Named(root, moves);
    // With ENOSPC and what "the copy of 'a.db'" under "/tmp", the text ends "for the copy of
    // 'a.db' in the temporary folder '/tmp'. Free some space on the disk of the temporary folder,
    // or set TMPDIR ...": the substr drops the quoted path.
    if (IsDiskFull(err))
        return Error(kDiskFull, DiskFullText(what + " in " + named) + " Free some space on the disk of " +
                                    named.substr(0, named.find(" '")) + ", or set " + variable +
                                    " to a folder on another disk.");
    return AccessError(what + " cannot be made in " + named + " (" + std::strerror(err) + "). Set " + variable +
                       " to a folder you may write to.");
}

std::shared_ptr<PrivateFolder::File> PrivateFolder::NewFile(const std::string& suffix) {
    std::string name;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Names count up from 1 under the folder's own lock, so "1.db", "2.db" never repeat within
        // one folder and fit the "#.db" form its clean-up removes.
        name = std::to_string(++named_) + suffix;
    }
    return std::make_shared<File>(shared_from_this(), std::move(name));
}

// A source that cannot be opened gives its errno and a failed read the read's errno; a failure on
// the copy's side, a name already taken (O_EXCL) included, raises an Error.
int PrivateFolder::Copy(const std::string& source, const std::string& name) const {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno;
    const std::string what = "the copy of '" + source + "'";
    const int out = ::openat(held_->Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        throw Failure(err, what);
    }
    int readErr = 0, writeErr = 0;
    bool plain = false;  // read and write, which tell whose a failure is
    char buffer[1 << 16];
    while (readErr == 0 && writeErr == 0) {
        if (!plain) {
            // Up to 1 GiB per call; any failure but EINTR falls back to read and write, which go
            // on from the offsets the calls advanced, so nothing is copied twice. A full disk
            // stops the copy instead.
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n == 0) break;
            if (n < 0 && errno != EINTR) {
                if (IsDiskFull(errno)) writeErr = errno;
                plain = true;
            }
            continue;
        }
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno != EINTR) readErr = errno;
            continue;
        }
        // An interrupted write is written again: the chunk read is never dropped.
        for (ssize_t done = 0; done < n && writeErr == 0;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w > 0) done += w;
            else if (w == 0) writeErr = ENOSPC;
            else if (errno != EINTR) writeErr = errno;
        }
    }
    ::close(in);
    // A close failure counts only when nothing failed before, so the first error is the one told.
    if (::close(out) != 0 && writeErr == 0 && readErr == 0) writeErr = errno;
    if (writeErr != 0) throw Failure(writeErr, what);
    return readErr;
}

PrivateFolder::File::File(std::shared_ptr<PrivateFolder> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

// Removes the name with each companion ("-wal", "-journal" and the rest) that is a regular file of
// this user; folder_ keeps the folder alive until this has run.
PrivateFolder::File::~File() { Leftovers::RemoveFile(folder_->held_->Fd(), name_); }

std::string PrivateFolder::File::Path() const { return folder_->reach_ + "/" + name_; }

}  // namespace file
