// Every name the program makes in a shared folder, and what a clean-up may remove.
#include "file/Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "file/HeldFolder.h"

namespace file {

namespace {

using Place = Leftovers::Place;

// A name's form: '#' one or more digits, '@' six letters or digits (as mkdtemp
// makes them), '$' sixteen hexadecimal digits, '*' any text (not empty), '='
// the text '*' stood for in the folder's name; anything else itself.
struct Form {
    Place where;
    const char* name;
    const char* inside;  // a held folder's: the form of its files; null for a file
};

constexpr Form kForms[] = {
    {Place::Own, "tessary-read-#-@", "#.db"},
    {Place::Own, "tessary-settings-#-@", "#.txp"},
    {Place::Own, "odbc-#-@", "#.db"},
    {Place::Own, "tessary-read-#-#.db", nullptr},
    {Place::Own, "tessary-settings-#-#.txp", nullptr},
    {Place::Own, "odbc-#-#.db", nullptr},
    {Place::Own, "$.db.tmp.#", nullptr},
    {Place::Beside, ".*.@", "="},
    {Place::Beside, ".*.importing-#-#", nullptr},
    {Place::Beside, ".*.@", nullptr},
};

// What a database keeps beside a file, and those set aside while a file replaces another.
constexpr const char* kCompanions[] = {"", "-wal", "-shm", "-journal", ".lck", "-wal.old", "-shm.old", "-journal.old"};

bool Match(std::string_view form, std::string_view text, std::string_view was, std::string_view* star) {
    if (form.empty()) return text.empty();
    const std::string_view rest = form.substr(1);
    switch (form[0]) {
    case '#': {
        size_t n = 0;
        while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
        for (; n > 0; --n)
            if (Match(rest, text.substr(n), was, star)) return true;
        return false;
    }
    case '@':
    case '$': {
        const size_t n = form[0] == '@' ? 6 : 16;
        if (text.size() < n) return false;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (form[0] == '@' ? !std::isalnum(c) : !(std::isdigit(c) || (c >= 'a' && c <= 'f'))) return false;
        }
        return Match(rest, text.substr(n), was, star);
    }
    case '*':
        for (size_t n = text.size(); n > 0; --n)
            if (Match(rest, text.substr(n), was, star)) {
                if (star) *star = text.substr(0, n);
                return true;
            }
        return false;
    case '=':
        return !was.empty() && text.substr(0, was.size()) == was && Match(rest, text.substr(was.size()), was, star);
    default:
        return !text.empty() && text[0] == form[0] && Match(rest, text.substr(1), was, star);
    }
}

// A file of form, with one of the companions after it.
bool MatchFile(std::string_view form, std::string_view text, std::string_view was = {}) {
    for (std::string_view companion : kCompanions) {
        if (text.size() <= companion.size() || text.substr(text.size() - companion.size()) != companion) continue;
        if (Match(form, text.substr(0, text.size() - companion.size()), was, nullptr)) return true;
    }
    return false;
}

// When the system started: no process running now began before.
time_t BootTime() {
    static const time_t boot = [] {
        long long seconds = 0;
        if (std::FILE* stat = std::fopen("/proc/stat", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, stat))
                if (std::sscanf(line, "btime %lld", &seconds) == 1) break;
            std::fclose(stat);
        }
        return time_t(seconds);
    }();
    return boot;
}

// An older version's file: no lock on it, and last written before the system started.
void RemoveIfOld(int folder, const std::string& entry, const struct stat& st) {
    if (BootTime() <= 0 || st.st_mtime >= BootTime()) return;
    const int fd = ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held {}, named {};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino &&
        ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK &&
        ::fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        ::unlinkat(folder, entry.c_str(), 0);
    ::close(fd);
}

}  // namespace

bool Leftovers::MadeIn(const std::string& folder, const std::string& entry) {
    if (entry == folder) return true;  // its lock file
    for (const Form& form : kForms) {
        std::string_view star;
        if (form.inside && Match(form.name, folder, {}, &star)) return MatchFile(form.inside, entry, star);
    }
    return false;
}

void Leftovers::RemoveFile(int folder, const std::string& name) {
    for (const char* companion : kCompanions) {
        const std::string file = name + companion;
        struct stat st {};
        if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(folder, file.c_str(), 0);
    }
}

void Leftovers::Clean(int folder, Place place) {
    std::vector<std::string> entries;
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0) ::close(listed);
        return;
    }
    while (const dirent* e = ::readdir(d)) entries.emplace_back(e->d_name);
    ::closedir(d);
    // Only names of a form made here are looked at further: a folder of many
    // files of the person's costs a listing, not a look at each.
    const auto named = [&](const std::string& entry) {
        for (const Form& form : kForms)
            if (form.where == place && (form.inside ? Match(form.name, entry, {}, nullptr) : MatchFile(form.name, entry)))
                return true;
        return false;
    };
    for (const std::string& entry : entries) {
        struct stat st {};
        if (entry == "." || entry == ".." || !named(entry) ||
            ::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid())
            continue;
        for (const Form& form : kForms) {
            if (form.where != place) continue;
            if (form.inside && S_ISDIR(st.st_mode) && Match(form.name, entry, {}, nullptr)) {
                HeldFolder::RemoveIfLeft(folder, entry);
                break;
            }
            if (!form.inside && S_ISREG(st.st_mode) && MatchFile(form.name, entry)) {
                RemoveIfOld(folder, entry, st);
                break;
            }
        }
    }
}

}  // namespace file
