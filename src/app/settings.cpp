/*
 * Turns the window's settings to and from `key = value` lines, and works out where they and the
 * table are kept. read_settings() collects the bytes and hands them to parse_settings();
 * write_settings() takes its text from format_settings(), so these two must agree on the spelling
 * of keys and values. Trouble in reading comes back within the result, trouble in writing through
 * the return value and `why_not`.
 */
#include "app/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "console/messages.hpp"

namespace kuvero {
namespace {

// Longer than any settings file this program writes by far.
constexpr std::size_t longest_file = 64 * 1024;
constexpr int largest_side = 16384;

// Taking off \r as well lets a file with CRLF line ends read the same.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::optional<bool> yes_or_no(const std::string& v) {
    if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
    if (v == "no" || v == "false" || v == "off" || v == "0") return false;
    return std::nullopt;
}

// The length is checked before stoi, which five digits (99999 at most) cannot overflow; signs and
// blanks are no digits, so "-5" and "+5" are refused.
std::optional<int> side(const std::string& v) {
    if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int n = std::stoi(v);
    if (n < 1 || n > largest_side) return std::nullopt;
    return n;
}

// Splits at the first x: "1440x800" gives 1440 and 800, while "1440x800x2" leaves "800x2" for
// side() to refuse.
std::optional<Size> window_size(const std::string& v) {
    const auto x = v.find('x');
    if (x == std::string::npos) return std::nullopt;
    const std::optional<int> w = side(v.substr(0, x)), h = side(v.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

// The place `variable` names, or `fallback` under HOME; empty when neither
// is set. A relative place is no place (the XDG rule).
std::string xdg_place(const char* variable, const char* fallback) {
    const char* set = std::getenv(variable);
    if (set && set[0] == '/') return std::string(set) + "/kuvero";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + fallback + "/kuvero";
    return {};
}

std::string system_error(int error) { return std::strerror(error); }

}  // namespace

SettingsRead parse_settings(const std::string& text) {
    SettingsRead read;
    if (text.size() > longest_file || text.find('\0') != std::string::npos) {
        read.trouble = "not a settings file";
        return read;
    }
    KeptSettings& s = read.settings;
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        // After a last line without a newline this is one past the text's size, which ends the
        // loop.
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        const std::string key = equals == std::string::npos ? line : trimmed(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
        bool good = equals != std::string::npos;
        if (good && key == "fullscreen") {
            s.fullscreen = yes_or_no(value);
            good = s.fullscreen.has_value();
        } else if (good && key == "aspect") {
            if (value == "4:3") s.aspect = Aspect::four_by_three;
            if (value == "square") s.aspect = Aspect::square;
            good = s.aspect.has_value();
        } else if (good && key == "window") {
            s.window = window_size(value);
            good = s.window.has_value();
        } else if (good && !key.empty()) {
            // Goes back out through format_settings() on the next write; comments and blank lines,
            // skipped above, do not.
            s.others.push_back(line);  // a setting of another version
        } else {
            good = false;
        }
        if (!good && read.trouble.empty()) read.trouble = "line " + std::to_string(number) + " is '" + printable(line) + "'";
    }
    return read;
}

std::string format_settings(const KeptSettings& s) {
    std::string out = "# Kept by kuvero between runs of its window (see kuvero(6)).\n";
    // A setting that is not set is left out, so the next read finds it unset and its default still
    // applies.
    if (s.fullscreen) out += std::string("fullscreen = ") + (*s.fullscreen ? "yes" : "no") + "\n";
    if (s.aspect) out += std::string("aspect = ") + (*s.aspect == Aspect::square ? "square" : "4:3") + "\n";
    if (s.window) out += "window = " + std::to_string(s.window->w) + "x" + std::to_string(s.window->h) + "\n";
    for (const std::string& line : s.others) out += line + "\n";
    return out;
}

std::string settings_path() {
    const std::string dir = xdg_place("XDG_CONFIG_HOME", ".config");
    return dir.empty() ? dir : dir + "/settings";
}

std::string data_home() { return xdg_place("XDG_DATA_HOME", ".local/share"); }

SettingsRead read_settings(const std::string& path) {
    SettingsRead read;
    // O_NONBLOCK keeps a FIFO with no writer at this path from holding up the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) read.trouble = system_error(errno);
        read.unreadable = errno != ENOENT;
        return read;
    }
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read.trouble = system_error(errno);
            read.unreadable = true;
            ::close(fd);
            return read;
        }
        if (n == 0) break;
        text.append(block, static_cast<std::size_t>(n));
        // parse_settings() refuses a text over the limit whole, so the rest need not be read.
        if (text.size() > longest_file) break;
    }
    ::close(fd);
    return parse_settings(text);
}

bool write_settings(const std::string& path, const KeptSettings& settings, std::string& why_not) {
    const std::filesystem::path target(path);
    std::error_code ec;
    // `ec` is not looked at: without the directory the open below fails and gives the reason.
    std::filesystem::create_directories(target.parent_path(), ec);
    const std::string text = format_settings(settings);
    // Beside the target, so that the rename stays within one file system; the process id keeps two
    // running games off each other's file.
    const std::string fresh = path + ".new-" + std::to_string(::getpid());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int error = fd < 0 ? errno : 0;
    for (std::size_t done = 0; fd >= 0 && !error && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else done += static_cast<std::size_t>(n);
    }
    // Before the rename, or a crash could leave the settings' name on data that never reached the
    // disk.
    if (fd >= 0 && !error && ::fsync(fd) != 0) error = errno;
    // Closed after a failure too, keeping the first error's number.
    if (fd >= 0 && ::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(fresh.c_str(), path.c_str()) != 0) error = errno;
    if (!error) return true;
    ::unlink(fresh.c_str());
    why_not = "cannot keep the settings in " + printable(path) + ": " + system_error(error);
    return false;
}

}  // namespace kuvero
