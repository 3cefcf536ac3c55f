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

// `path` opened for reading if it is a regular file, as the table is: a
// pipe, a directory or a device named there is no file (nor does opening a
// pipe wait for a writer). A descriptor, or -1.
int open_regular_file(const std::string& path);

// Files on disk. A save locks the file, goes to a new unnamed file beside
// the old one that gets the old one's owner, group, mode and extended
// attributes, and is renamed over it when complete, so the old file stays
// whole until the new one is. Where no such file can be made, written or put
// there, or the old one is shared in a way the new one would not be (another
// link, attributes that cannot be copied exactly), the save writes over the
// old bytes in place, then cuts the file to length. The name is opened as the
// kernel opens it, links and their protections included.
class DiskFiles : public FileSystem {
public:
    std::unique_ptr<File> open_read(const std::string& name) override;
    std::unique_ptr<File> open_write(const std::string& name) override;

    // Whether the latest save (open to close) failed, and why.
    bool last_save_failed() const { return last_save_failed_; }
    const std::string& last_save_error() const { return last_save_error_; }

    void note_save(bool ok, const std::string& error);

    // Called once a new table is written and flushed beside the old file,
    // just before it replaces it: a test stops the program there.
    void set_before_replace(std::function<void()> hook) { before_replace_ = std::move(hook); }
    const std::function<void()>& before_replace() const { return before_replace_; }

    // Whether the new file may be made unnamed (O_TMPFILE); off, a save
    // does as on a file system that cannot: a named file, removed on failure.
    void set_unnamed_files(bool allowed) { unnamed_files_ = allowed; }
    bool unnamed_files() const { return unnamed_files_; }

    // How a save syncs a file it wrote, or the directory it renamed in: by
    // fsync, unless a test stands in to make the sync fail or take long.
    enum class Sync { file, directory };
    void set_sync(std::function<int(Sync, int fd)> sync) { sync_ = std::move(sync); }
    int sync(Sync what, int fd) const;

    // A save never writes without the file's lock. It waits for another
    // program's save to end as long as a person would (`patience`); once a
    // second has gone, `notice` is told, once a wait. When the lock cannot
    // be had, the table is kept in a file beside it (the name, ".unsaved-"
    // and eight hexadecimal digits), which the next save merges and removes;
    // after such a wait, the run's later saves wait a second at most.
    void set_lock_patience(std::chrono::milliseconds patience) { patience_ = patience; }
    std::chrono::milliseconds lock_patience() const { return patience_; }
    void set_waiting_notice(std::function<void()> notice) { waiting_notice_ = std::move(notice); }
    // Takes the lock `how` (LOCK_SH, LOCK_EX) on `fd`, as said above; false
    // when it could not be had. Where the file system has no locks, true.
    bool wait_for_lock(int fd, int how);
    // The file this run last kept its table in, if any.
    std::string& kept_beside() { return kept_beside_; }

private:
    bool last_save_failed_ = false;
    std::string last_save_error_;
    std::function<void()> before_replace_;
    bool unnamed_files_ = true;
    std::function<int(Sync, int)> sync_;
    std::chrono::milliseconds patience_{15'000};
    std::function<void()> waiting_notice_;
    bool gave_up_ = false;  // the latest wait ran out
    std::string kept_beside_;
};

}  // namespace kuvero
