// Private folders in the temporary folder, and what ended processes left there.
#include "file/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "file/Error.h"

namespace file {

namespace {

std::mutex gMutex;

// Never freed: holders may outlive static destruction.
std::map<std::string, std::weak_ptr<PrivateFolder>>& Folders() {
    static auto* folders = new std::map<std::string, std::weak_ptr<PrivateFolder>>;
    return *folders;
}

// Removes a folder made here and the files in it (it holds no folders);
// entries are removed by name within the folder, so no link is followed.
void RemoveFolder(const std::string& path, int fd) {
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ::unlinkat(fd, e->d_name, 0);
        ::closedir(d);
    } else if (listing >= 0) {
        ::close(listing);
    }
    ::rmdir(path.c_str());
}

// Whether a process of that number runs (perhaps another user's).
bool Runs(long pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::string PrivateFolder::TempRoot() {
    std::error_code ec;
    std::string root = std::filesystem::temp_directory_path(ec).string();
    if (ec || root.empty()) root = "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

void PrivateFolder::RemoveLeftovers(const std::string& prefix) {
    const std::string root = TempRoot(), head = prefix + "-";
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return;
    const int listing = ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) ::close(listing);
        ::close(rootFd);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (name.rfind(head, 0) != 0 || ::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_uid != ::geteuid())
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The lock goes with its process, whatever became of the number.
            const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveFolder(root + "/" + name, fd);
            ::close(fd);
        } else if (S_ISREG(st.st_mode) && !Runs(std::strtol(name.c_str() + head.size(), nullptr, 10))) {
            ::unlinkat(rootFd, name.c_str(), 0);
        }
    }
    ::closedir(d);
    ::close(rootFd);
}

std::shared_ptr<PrivateFolder> PrivateFolder::Share(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(gMutex);
    std::weak_ptr<PrivateFolder>& slot = Folders()[prefix];
    if (auto folder = slot.lock()) return folder;
    RemoveLeftovers(prefix);
    const std::string root = TempRoot();
    // Another process cleaning up may take a folder between its making and its
    // lock; it is then gone and another is made.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string name = root + "/" + prefix + "-" + std::to_string(::getpid()) + "-XXXXXX";
        if (!::mkdtemp(name.data())) throw ErrnoError(errno, root);
        const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            std::shared_ptr<PrivateFolder> folder(new PrivateFolder(name, fd));
            slot = folder;
            return folder;
        }
        ::close(fd);
    }
    throw AccessError("no folder of its own could be made in '" + root + "'.");
}

PrivateFolder::~PrivateFolder() {
    if (::getpid() == owner_) RemoveFolder(path_, fd_);
    ::close(fd_);
}

bool PrivateFolder::Intact() const {
    struct stat held {}, named {};
    return ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

std::string PrivateFolder::NewName(const std::string& suffix) {
    return path_ + "/" + std::to_string(++named_) + suffix;
}

}  // namespace file
