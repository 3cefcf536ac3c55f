// The PNG module (kuvero-png.so): pictures written with libpng, which the
// program loads with it only when it writes one.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/messages.hpp"
#include "devices/pixels/png_module.hpp"

namespace kuvero {
namespace {

bool write_with_libpng(const std::string& path, const Image& image, std::string& error) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    for (std::size_t i = 0, o = 0; o < rgb.size(); i += 4, o += 3) {
        rgb[o] = image.rgba[i];
        rgb[o + 1] = image.rgba[i + 1];
        rgb[o + 2] = image.rgba[i + 2];
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write " + printable(path) + ": " + std::strerror(errno);
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    errno = 0;
    const bool encoded = png_image_write_to_stdio(&png, file, 0, rgb.data(), 0, nullptr) != 0;
    std::string why = encoded ? "" : errno != 0 ? std::strerror(errno) : png.message;
    png_image_free(&png);
    if (encoded && (std::fflush(file) != 0 || std::ferror(file))) why = std::strerror(errno);
    if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
    if (why.empty()) return true;
    // No part of a picture is left to be taken for the whole.
    std::remove(path.c_str());
    error = "cannot write " + printable(path) + ": " + why;
    return false;
}

constexpr PngModule entries{{module_version}, write_with_libpng};

}  // namespace
}  // namespace kuvero

extern "C" __attribute__((visibility("default"))) const void* kuvero_png_module() { return &kuvero::entries; }
