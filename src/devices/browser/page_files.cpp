#include "devices/browser/page_files.hpp"

#include <cstddef>
#include <vector>

namespace kuvero {
namespace {

class ReadFile : public File {
public:
    explicit ReadFile(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    int fgetc() override { return at_ < bytes_.size() ? bytes_[at_++] : -1; }
    void fputc(int) override {}
    bool fclose() override { return true; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t at_ = 0;
};

class WriteFile : public File {
public:
    WriteFile(BrowserPage& page, PageFiles& files, std::string name)
        : page_(page), files_(files), name_(std::move(name)) {}
    int fgetc() override { return -1; }
    void fputc(int byte) override { bytes_.push_back(static_cast<unsigned char>(byte)); }
    // Under the page's lock, so that two tabs saving at once do not undo
    // each other: what another tab stored meanwhile is merged in first.
    bool fclose() override {
        bool ok = false;
        page_.with_lock(name_, [&] {
            if (merge_) bytes_ = merge_(page_.load_file(name_));
            ok = page_.store_file(name_, bytes_);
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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::unique_ptr<File> PageFiles::open_read(const std::string& name) {
    std::optional<std::vector<unsigned char>> bytes = page_.load_file(name);
    if (!bytes) return nullptr;
    return std::make_unique<ReadFile>(std::move(*bytes));
}

std::unique_ptr<File> PageFiles::open_write(const std::string& name) {
    return std::make_unique<WriteFile>(page_, *this, name);
}

std::string bytes_to_hex(const std::vector<unsigned char>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::vector<unsigned char> hex_to_bytes(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = hex_value(hex[i]);
        int low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0) break;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace kuvero
