/*
 * Builds the file layer's errors and their texts from errno values and kinds of file, and tells in
 * a message what became of a file; DiskFullUnder recognises the disk-full texts built here for a
 * path, before or after Outcome.
 */
#include "file/Error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace file {

// EFBIG, the size limit, counts with disk and quota, so all three reach the person as a full disk.
bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

std::string DiskFullText(const std::string& what) {
    return "System resource exceeded (disk full): no space left on the device" + (what.empty() ? "" : " for " + what) +
           ".";
}

// Six texts match: the disk-full text bare or naming 'path', each as is or after Outcome with
// either existed value; any other text gives false.
bool DiskFullUnder(const std::string& path, const std::string& description) {
    for (const std::string& text : {DiskFullText(), DiskFullText("'" + path + "'")})
        if (description == text || description == Outcome(text, path, true) ||
            description == Outcome(text, path, false))
            return true;
    return false;
}

Error DiskFull(const std::string& what) { return Error(kDiskFull, DiskFullText(what)); }

Error AccessError(const std::string& why) {
    return Error(kAccessError, "Path/File access error" + (why.empty() ? "" : ": " + why));
}

Error FolderError(const std::string& path) { return NotAFileError(path, "a folder"); }

const char* NotAFile(unsigned mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return nullptr;
}

Error NotAFileError(const std::string& path, const char* what) {
    return AccessError("'" + path + "' is " + what + ", not a file.");
}

Error ErrnoError(int err, const std::string& path) {
    if (IsDiskFull(err)) return DiskFull("'" + path + "'");
    if (err == EISDIR) return FolderError(path);
    if (err == ENOENT || err == ENOTDIR) return Error(kPathNotFound, "Path not found");
    return AccessError("'" + path + "': " + std::strerror(err) + ".");
}

// "Path not found" with path "a.txt" and existed false gives "Path not found 'a.txt' was not
// made."; a description already naming 'a.txt' gets " It was not made." instead, and one already
// ending so comes back unchanged.
std::string Outcome(const std::string& description, const std::string& path, bool existed) {
    const std::string named = "'" + path + "'";
    const std::string state = existed ? " is left as it was." : " was not made.";
    if (description.size() >= state.size() &&
        description.compare(description.size() - state.size(), state.size(), state) == 0)
        return description;
    // Named once: "It" when the description names it already.
    return description + (description.find(named) == std::string::npos ? " " + named : std::string(" It")) + state;
}

void RefuseNotAFile(const std::string& path) {
    struct stat st {};
    // lstat, so a symbolic link is judged as itself and passes, as does a name that cannot be
    // looked at.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (const char* what = NotAFile(st.st_mode)) throw NotAFileError(path, what);
}

}  // namespace file
