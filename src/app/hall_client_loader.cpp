// The hall of fame's client, loaded from its module when asked for.
#include "app/hall_client.hpp"
#include "app/hall_module.hpp"
#include "app/run.hpp"

namespace kuvero {

int run_hall_client(const Options& options) {
    std::string why_not;
    const auto* hall =
        static_cast<const HallModule*>(load_module(hall_module_file, "kuvero_hall_module", module_version, why_not));
    if (!hall) {
        report("no hall of fame client: " + why_not);
        return exit_cannot_start;
    }
    return hall->run(options);
}

}  // namespace kuvero
