// File access for the table file: bytes pass unchanged both ways.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kuvero {

class File {
public:
    virtual ~File() = default;
    // The next byte 0..255, or -1 at the end and after it.
    virtual int fgetc() = 0;
    // Writes the low 8 bits as one byte.
    virtual void fputc(int byte) = 0;
    // Writes out what is pending and closes; false when that failed.
    virtual bool fclose() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Null when the file cannot be opened. Writing creates the file or
    // replaces its contents.
    virtual std::unique_ptr<File> open_read(const std::string& name) = 0;
    virtual std::unique_ptr<File> open_write(const std::string& name) = 0;
};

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

// Files on disk. A save goes to a new file beside the old one and is renamed
// over it when complete, so the old table stays whole until the new one is.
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

private:
    bool last_save_failed_ = false;
    std::string last_save_error_;
    std::function<void()> before_replace_;
};

}  // namespace kuvero
