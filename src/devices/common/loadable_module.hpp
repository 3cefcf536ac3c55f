// Parts of the program kept in shared objects of its own, loaded only when
// first used: the window and the sound device (SDL2), and the PNG writer
// (libpng). A terminal or a headless replay then starts with the C and C++
// runtimes only. Each module is found beside the program (a build tree) or
// in the library folder it was installed with; KUVERO_MODULE_DIR, when set,
// names the only folder looked in (tests run programs built elsewhere).
#pragma once

#include <string>

namespace kuvero {

// The module's table of entry points: what its `entry` function returns;
// null, with the reason in `why_not`, when the module or one of the libraries
// it needs cannot be loaded, or it is of another build.
const void* load_module(const char* file, const char* entry, int version, std::string& why_not);

// The table every module's entry function returns first: the build of the
// program it belongs to.
struct ModuleHeader {
    int version;
};

// Bumped whenever a module's table changes, or a type its entries are
// handed (WindowSettings, say): a module of an older build is then refused.
constexpr int module_version = 2;

}  // namespace kuvero
