// The table file on a Linux disk, behind the console's FileSystem seam.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "console/files.hpp"

namespace kuvero {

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
    // Once `notice` has been told, `waiting` is called with true at each
    // look at the lock (a hundred a second) while the wait goes on, and
    // once with false as it ends, the lock had or not: a window keeps
    // answering its desktop meanwhile.
    void set_while_waiting(std::function<void(bool still)> waiting) { while_waiting_ = std::move(waiting); }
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
    std::function<void(bool)> while_waiting_;
    bool gave_up_ = false;  // the latest wait ran out
    std::string kept_beside_;
};

}  // namespace kuvero
