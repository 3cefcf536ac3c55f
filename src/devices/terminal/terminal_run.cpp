#include "devices/terminal/terminal_run.hpp"

#include <iostream>

namespace kuvero {

int run_in_terminal(const Options&, const std::optional<Demo>&) {
    std::cerr << "kuvero: the terminal device is not built yet; use --play FILE --headless\n";
    return 2;
}

}  // namespace kuvero
