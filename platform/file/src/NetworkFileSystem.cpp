#include "file/NetworkFileSystem.h"

#include <sys/statfs.h>

namespace file {

namespace {

// A file system that cannot be asked is taken as a network one: the caller
// then does without the second kind of lock.
bool IsNetwork(bool known, const struct statfs& fs) {
    if (!known) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x00C36400:  // Ceph
        return true;
    default:
        return false;
    }
}

}  // namespace

bool OnNetworkFileSystem(int fd) {
    struct statfs fs {};
    const bool known = ::fstatfs(fd, &fs) == 0;
    return IsNetwork(known, fs);
}

bool OnNetworkFileSystem(const std::string& path) {
    struct statfs fs {};
    const bool known = ::statfs(path.c_str(), &fs) == 0;
    return IsNetwork(known, fs);
}

}  // namespace file
