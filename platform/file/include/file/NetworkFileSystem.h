// Whether a file lies on a network file system. There the kernel carries a
// lock of flock's out as a lock of fcntl's kind, so the two no longer stay
// apart: code that takes both kinds on one file must not count on it.
#pragma once

#include <string>

namespace file {

bool OnNetworkFileSystem(int fd);
bool OnNetworkFileSystem(const std::string& path);

}  // namespace file
