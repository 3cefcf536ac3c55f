#include "devices/browser/page_files.hpp"

#include <cstddef>
#include <vector>

#include "console/hex.hpp"

namespace kuvero {
namespace {

class WriteFile : public File {
public:
    WriteFile(BrowserPage& page, PageFiles& files, std::string name)
        : page_(page), files_(files), name_(std::move(name)) {}
    int fgetc() override { return -1; }
    void fputc(int byte) override { bytes_.push_back(static_cast<unsigned char>(byte)); }
    // Under the page's lock, so that two tabs saving at once do not undo
    // each other: what another tab stored meanwhile is merged in first, and
    // what tabs that are gone kept aside.
    bool fclose() override {
        bool ok = false;
        page_.with_lock(name_, [&] {
            std::vector<Bytes> kept;
            if (merge_) kept = page_.left_aside(name_);
            if (merge_) bytes_ = merge_(page_.load_file(name_), kept);
            ok = page_.store_file(name_, bytes_);
            if (ok && !kept.empty()) page_.drop_left_aside(name_);
        });
        files_.note_save(ok);
        return ok;
    }

private:
    BrowserPage& page_;
    PageFiles& files_;
    std::string name_;
    std::vector<unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<File> PageFiles::open_read(const std::string& name) {
    std::optional<std::vector<unsigned char>> bytes = page_.load_file(name);
    if (!bytes) return nullptr;
    return read_from_memory(std::move(*bytes));
}

std::unique_ptr<File> PageFiles::open_write(const std::string& name) {
    return std::make_unique<WriteFile>(page_, *this, name);
}

void PageFiles::keep_aside(const std::string& name, const Bytes& bytes) { page_.keep_aside(name, bytes); }

std::string bytes_to_hex(const std::vector<unsigned char>& bytes) { return to_hex(bytes); }

std::vector<unsigned char> hex_to_bytes(const std::string& hex) { return from_hex(hex).bytes; }

}  // namespace kuvero
