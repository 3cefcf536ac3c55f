/*
 * Files as byte vectors under their names in MemoryFiles. A writer gathers its bytes apart and
 * stores them at fclose, so until then readers get the earlier contents.
 */
#include "console/files.hpp"

namespace kuvero {
namespace {

class MemoryReader : public File {
public:
    explicit MemoryReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    // The bytes are unsigned, so 0xFF comes out as 255 and cannot be taken for the end.
    int fgetc() override { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
    void fputc(int) override {}
    bool fclose() override { return true; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t pos_ = 0;
};

class MemoryWriter : public File {
public:
    MemoryWriter(MemoryFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
    int fgetc() override { return -1; }
    void fputc(int byte) override { bytes_.push_back(static_cast<unsigned char>(byte & 0xFF)); }
    // Without an fclose nothing is stored, as there is no destructor to do it. `now` stays empty
    // when the name is missing, which differs from a file of no bytes; no kept tables exist here,
    // so that list is empty.
    bool fclose() override {
        if (merge_) {
            std::optional<Bytes> now;
            if (files_.exists(name_)) now = files_.get(name_);
            bytes_ = merge_(now, {});
        }
        files_.set(name_, bytes_);
        return true;
    }

private:
    // Must outlive the writer, which stores into it at fclose.
    MemoryFiles& files_;
    std::string name_;
    std::vector<unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<File> read_from_memory(Bytes bytes) { return std::make_unique<MemoryReader>(std::move(bytes)); }

std::unique_ptr<File> MemoryFiles::open_read(const std::string& name) {
    auto it = files_.find(name);
    if (it == files_.end()) return nullptr;
    // The reader gets a copy, so a later save or removal does not disturb it.
    return read_from_memory(it->second);
}

std::unique_ptr<File> MemoryFiles::open_write(const std::string& name) {
    if (refuse_writes_) return nullptr;
    return std::make_unique<MemoryWriter>(*this, name);
}

}  // namespace kuvero
