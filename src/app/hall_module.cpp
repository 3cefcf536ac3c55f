// The hall module's entry point.
#include "app/hall_client.hpp"
#include "app/hall_module.hpp"

namespace kuvero {
namespace {

constexpr HallModule entries{{module_version}, run_hall_client};

}  // namespace
}  // namespace kuvero

extern "C" __attribute__((visibility("default"))) const void* kuvero_hall_module() { return &kuvero::entries; }
