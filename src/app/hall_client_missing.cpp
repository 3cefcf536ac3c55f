// A build without an HTTP library has no hall client.
#include "app/hall_client.hpp"
#include "app/run.hpp"

namespace kuvero {

int run_hall_client(const Options&) {
    report("this build of kuvero has no hall of fame client (it was built without cpp-httplib)");
    return exit_cannot_start;
}

}  // namespace kuvero
