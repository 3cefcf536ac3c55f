// The hall of fame's client in a module of its own (kuvero-hall.so), which
// links the HTTP library and, through it, TLS and compression: the program
// loads it only for --submit and --hall.
#pragma once

#include "app/options.hpp"
#include "devices/common/loadable_module.hpp"

namespace kuvero {

constexpr const char* hall_module_file = "kuvero-hall.so";

struct HallModule {
    ModuleHeader header;
    // As run_hall_client (hall_client.hpp).
    int (*run)(const Options& options);
};

}  // namespace kuvero
