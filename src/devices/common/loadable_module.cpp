#include "devices/common/loadable_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "console/messages.hpp"

#ifndef KUVERO_MODULE_SUBDIR
#define KUVERO_MODULE_SUBDIR "lib/kuvero"
#endif

namespace kuvero {
namespace {

// The folder the running program is in.
std::string program_dir() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return {};
    std::string dir(path.data(), static_cast<std::size_t>(n));
    return dir.substr(0, dir.rfind('/'));
}

std::vector<std::string> folders() {
    if (const char* asked = std::getenv("KUVERO_MODULE_DIR"); asked && *asked) return {asked};
    const std::string dir = program_dir();
    if (dir.empty()) return {};
    // Installed: PREFIX/bin/kuvero and PREFIX/lib/.../kuvero/; built: side by side.
    return {dir, dir + "/../" KUVERO_MODULE_SUBDIR};
}

}  // namespace

const void* load_module(const char* file, const char* entry, int version, std::string& why_not) {
    std::string reasons;
    for (const std::string& folder : folders()) {
        const std::string path = folder + "/" + file;
        if (access(path.c_str(), F_OK) != 0) continue;
        // Never closed: what it made lives as long as the program.
        // Bound lazily, as the program itself is: SDL2 brings many libraries.
        void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            why_not = printable(error ? error : path);
            return nullptr;
        }
        using Entry = const void* (*)();
        auto get = reinterpret_cast<Entry>(dlsym(handle, entry));
        const void* table = get ? get() : nullptr;
        if (!table || static_cast<const ModuleHeader*>(table)->version != version) {
            why_not = printable(path) + " is not of this build";
            return nullptr;
        }
        return table;
    }
    why_not = std::string(file) + " is not installed";
    return nullptr;
}

}  // namespace kuvero
