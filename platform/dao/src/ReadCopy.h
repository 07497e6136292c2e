// A database file read where it cannot be written here (a read-only mount, a
// folder of another user's). SQLite reads a file in WAL mode only with the
// log's index beside it; when there is none, a copy of the file and its log is
// read instead. One copy is made per process for one state of the file, in a
// private folder, shared by every connection reading that state and removed
// with the last of them.
#pragma once

#include <memory>
#include <string>

#include "file/PrivateFolder.h"
#include "files.h"

namespace dao::detail {

class ReadCopy {
public:
    // What SQLite opens to read the file at path: the file itself (name is the
    // path), the file read without locks because nothing can change it (name
    // is an URI, immutable set), or a copy (copy set, name its path). Raises
    // 3196 when the file kept changing, 3051 when the file cannot be read, and
    // what the temporary folder's PrivateFolder::Failure says when the copy
    // cannot be made there.
    struct Readable {
        std::string name;
        bool immutable = false;
        std::shared_ptr<ReadCopy> copy;
        // The name as an URI that opens it for reading only.
        std::string Uri() const;
    };
    static Readable Of(const std::string& path);

    // The copy, its log and index go with the last holder.
    ReadCopy(const ReadCopy&) = delete;
    ReadCopy& operator=(const ReadCopy&) = delete;

    std::string Path() const { return file_->Path(); }
    // Raises what the copy's folder says of its disk full, for the copy of source.
    [[noreturn]] void RaiseFull(const std::string& source) const;

private:
    ReadCopy(std::shared_ptr<file::PrivateFolder::File> file, const FileStamp& stamp)
        : file_(std::move(file)), stamp_(stamp) {}
    static std::shared_ptr<ReadCopy> Make(const std::string& source, const FileStamp& stamp, bool logged);

    std::shared_ptr<file::PrivateFolder::File> file_;
    FileStamp stamp_;  // the source's, file and log, when it was copied
};

}  // namespace dao::detail
