// The PNG writer's module (kuvero-png.so), which links libpng.
#pragma once

#include <string>

#include "devices/common/loadable_module.hpp"
#include "devices/pixels/frame_scale.hpp"

namespace kuvero {

constexpr const char* png_module_file = "kuvero-png.so";

struct PngModule {
    ModuleHeader header;
    // As write_png (png_file.hpp).
    bool (*write)(const std::string& path, const Image& image, std::string& error);
};

}  // namespace kuvero
