// Opening a project in WAL mode, closed whole, where its folder cannot be
// written (a read-only bind mount): the grid's five connections to it (its
// own, the background count and three key helpers) are opened one after the
// other. Printed: the time to open them, the bytes
// the temporary folder holds while they are open and what is left there once
// they are closed. Needs root (the bind mount).
//
//   read_copy_bench [megabytes] [folder]   (defaults: 1024, a folder in /tmp removed afterwards)
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "dao/dao.h"

namespace fs = std::filesystem;

namespace {

uintmax_t BytesIn(const fs::path& folder) {
    uintmax_t bytes = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) bytes += e.file_size(ec);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 1024;
    const bool keep = argc > 2;
    const fs::path folder = keep ? fs::path(argv[2]) : fs::temp_directory_path() / ("read-copy-bench-" + std::to_string(::getpid()));
    const fs::path source = folder / "source", view = folder / "view", tmp = folder / "tmp";
    for (const auto& f : {source, view, tmp}) fs::create_directories(f);
    const std::string project = (source / "big.txp").string();
    if (!fs::exists(project)) {
        dao::DBEngine::CreateDatabase(project, dao::dbLangGeneral)->Execute("CREATE TABLE Big (K LONG, V LONGBINARY)");
        sqlite3* db = nullptr;
        sqlite3_open(project.c_str(), &db);
        const std::string fill = "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
                                 std::to_string(megabytes * 1024) + ") INSERT INTO Big SELECT k, randomblob(1000) FROM n";
        if (sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 2;
        sqlite3_close(db);
    }
    std::printf("project %.0f MB\n", double(fs::file_size(project)) / 1e6);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(source.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, view.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            std::printf("no read-only bind mount (root is needed)\n");
            std::fflush(stdout);
            ::_exit(1);
        }
        ::setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<std::shared_ptr<dao::Database>> grid;
        const double ms = Ms([&] {
            for (int i = 0; i < 5; ++i) grid.push_back(dao::DBEngine::OpenDatabase((view / "big.txp").string(), false, true));
        });
        std::printf("5 connections opened in %.0f ms; temporary folder %.0f MB\n", ms, double(BytesIn(tmp)) / 1e6);
        grid.clear();
        std::printf("after closing: %.0f MB left\n", double(BytesIn(tmp)) / 1e6);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!keep) fs::remove_all(folder);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
