// Files kept by the page (the browser's local storage) rather than on a
// disk: read whole when opened, written whole when a written file is closed,
// under the page's lock of its name, merged as a save on a disk is merged.
#pragma once

#include <memory>
#include <string>

#include "console/files.hpp"
#include "devices/browser/browser_page.hpp"

namespace kuvero {

class PageFiles : public FileSystem {
public:
    explicit PageFiles(BrowserPage& page) : page_(page) {}

    std::unique_ptr<File> open_read(const std::string& name) override;
    std::unique_ptr<File> open_write(const std::string& name) override;

    // A page hidden in the middle of a name keeps the table so far aside
    // (BrowserPage::keep_aside); a later save merges it if the page is gone.
    void keep_aside(const std::string& name, const Bytes& bytes);

    bool last_save_failed() const { return last_save_failed_; }
    void note_save(bool ok) { last_save_failed_ = !ok; }

private:
    BrowserPage& page_;
    bool last_save_failed_ = false;
};

// The table's 198 bytes as 396 lower-case hex digits, the form the page
// keeps them in, and back: reading stops at the first pair that is not two
// hex digits, so a stored text of the wrong length reads as a short or long
// file does.
std::string bytes_to_hex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> hex_to_bytes(const std::string& hex);

}  // namespace kuvero
