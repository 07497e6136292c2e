// A database file read where it cannot be written here (a read-only mount, a
// folder of another user's). SQLite reads a file in WAL mode only with the
// log's index beside it; when there is none, a copy of the file and its log is
// read instead. One copy is made per process for one state of the file, in a
// private folder, shared by every connection reading that state and removed
// with the last of them.
#pragma once

#include <memory>
#include <string>

#include "files.h"

namespace file {
class PrivateFolder;
}

namespace dao::detail {

class ReadCopy {
public:
    // What SQLite opens to read the file at path: the file itself (name is the
    // path), the file read without locks because nothing can change it (name
    // is an URI, immutable set), or a copy (copy set, name its path). Raises
    // 3196 when the file kept changing, file::kDiskFull naming the temporary
    // folder when the copy does not fit there, 3051 when it cannot be made.
    struct Readable {
        std::string name;
        bool immutable = false;
        std::shared_ptr<ReadCopy> copy;
        // The name as an URI that opens it for reading only.
        std::string Uri() const;
    };
    static Readable Of(const std::string& path);
    // What a full disk names, and what to do, when the copy of source does not fit.
    static std::string FullArg(const std::string& source);
    static const char* FullAdvice();

    // Removes the copy, and its log and index.
    ~ReadCopy();
    ReadCopy(const ReadCopy&) = delete;
    ReadCopy& operator=(const ReadCopy&) = delete;

    const std::string& Path() const { return path_; }

private:
    ReadCopy(std::shared_ptr<file::PrivateFolder> folder, std::string path, const FileStamp& stamp)
        : folder_(std::move(folder)), path_(std::move(path)), stamp_(stamp) {}
    static std::shared_ptr<ReadCopy> Make(const std::string& source, const FileStamp& stamp, bool logged);

    std::shared_ptr<file::PrivateFolder> folder_;
    std::string path_;
    FileStamp stamp_;  // the source's, file and log, when it was copied
};

}  // namespace dao::detail
