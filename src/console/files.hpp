// File access for the table file: bytes pass unchanged both ways.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kuvero {

using Bytes = std::vector<unsigned char>;

// Given what a file holds at the moment of a save (nothing when it is
// missing or cannot be read), and what other runs kept beside it when they
// could not save it, the bytes to write in its place.
using MergeAtSave = std::function<Bytes(const std::optional<Bytes>& now, const std::vector<Bytes>& kept)>;

class File {
public:
    virtual ~File() = default;
    // The next byte 0..255, or -1 at the end and after it.
    virtual int fgetc() = 0;
    // Writes the low 8 bits as one byte.
    virtual void fputc(int byte) = 0;
    // Writes out what is pending and closes; false when that failed.
    virtual bool fclose() = 0;
    // For a file opened for writing: at fclose, while other saves of the
    // same file wait, `merge` is shown what the file holds then, and what it
    // returns is written instead of the bytes put so far. Another program
    // may have saved since this one read the file, or kept its table beside
    // the file when it could not.
    void merge_at_save(MergeAtSave merge) { merge_ = std::move(merge); }

protected:
    MergeAtSave merge_;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Null when the file cannot be opened. Writing creates the file or
    // replaces its contents.
    virtual std::unique_ptr<File> open_read(const std::string& name) = 0;
    virtual std::unique_ptr<File> open_write(const std::string& name) = 0;
};

// A file opened for reading that holds `bytes`.
std::unique_ptr<File> read_from_memory(Bytes bytes);

// Files kept in memory: for replays, which never touch the disk, and tests.
class MemoryFiles : public FileSystem {
public:
    std::unique_ptr<File> open_read(const std::string& name) override;
    std::unique_ptr<File> open_write(const std::string& name) override;

    void set(const std::string& name, std::vector<unsigned char> bytes) { files_[name] = std::move(bytes); }
    bool exists(const std::string& name) const { return files_.count(name) != 0; }
    const std::vector<unsigned char>& get(const std::string& name) const { return files_.at(name); }
    void remove(const std::string& name) { files_.erase(name); }
    // Opening this name for writing fails, as for a read-only file.
    void refuse_writes(bool refuse) { refuse_writes_ = refuse; }

private:
    std::map<std::string, std::vector<unsigned char>> files_;
    bool refuse_writes_ = false;
};

}  // namespace kuvero
