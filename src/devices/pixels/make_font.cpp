// Build tool: the screen font's compiled table, made from GNU Unifont's
// .hex file through the program's own code page 437 table.
//
//   kuvero_make_font UNIFONT_HEX OUTPUT_CPP
//
// Every one of the 256 codes must find its glyph; a code that does not
// stops the build with the code and the character it stands for.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "console/cp437.hpp"
#include "devices/pixels/unifont_hex.hpp"

namespace {

int fail(const std::string& what) {
    std::cerr << "kuvero_make_font: " << what << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: kuvero_make_font UNIFONT_HEX OUTPUT_CPP");
    const std::string hex_path = argv[1];
    const std::string out_path = argv[2];

    std::ifstream in(hex_path);
    if (!in) return fail("cannot read " + hex_path + ": " + std::strerror(errno));
    std::map<char32_t, std::string> digits_of;
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        char32_t cp = 0;
        try {
            cp = static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        } catch (const std::exception&) {
            continue;
        }
        std::string digits = line.substr(colon + 1);
        while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' ')) digits.pop_back();
        digits_of[cp] = digits;
    }
    if (in.bad()) return fail("cannot read " + hex_path + ": " + std::strerror(errno));

    std::ostringstream out;
    out << "// Made by kuvero_make_font from " << hex_path << " (GNU Unifont). Do not edit.\n"
        << "#include \"devices/pixels/font.hpp\"\n\n"
        << "namespace kuvero {\n\n"
        << "const std::array<Glyph, 256> screen_font = {{\n";
    for (int code = 0; code < 256; ++code) {
        const char32_t cp = kuvero::cp437_to_unicode(static_cast<std::uint8_t>(code));
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
        char byte_name[8];
        std::snprintf(byte_name, sizeof byte_name, "0x%02X", code);
        const auto found = digits_of.find(cp);
        if (found == digits_of.end())
            return fail(hex_path + " has no glyph for " + name + ", code page 437 code " + byte_name);
        const auto glyph = kuvero::parse_unifont_glyph(found->second);
        if (!glyph) return fail(hex_path + ": the glyph of " + name + " is neither 8x16 nor 16x16 hex digits");
        out << "    {{";
        for (int y = 0; y < 16; ++y) {
            char b[8];
            std::snprintf(b, sizeof b, "0x%02X", (*glyph)[y]);
            out << (y ? ", " : "") << b;
        }
        out << "}},  // " << byte_name << " " << name << "\n";
    }
    out << "}};\n\n}  // namespace kuvero\n";

    // Written whole or not at all, so that a failed run leaves no half table.
    const std::string temp_path = out_path + ".part";
    {
        std::ofstream file(temp_path, std::ios::binary | std::ios::trunc);
        if (!file) return fail("cannot write " + temp_path + ": " + std::strerror(errno));
        file << out.str();
        file.flush();
        if (!file) return fail("cannot write " + temp_path + ": " + std::strerror(errno));
    }
    if (std::rename(temp_path.c_str(), out_path.c_str()) != 0)
        return fail("cannot rename " + temp_path + " to " + out_path + ": " + std::strerror(errno));
    return 0;
}
