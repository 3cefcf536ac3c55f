// kuvero-hall's command line.
#pragma once

#include <string>
#include <vector>

#include "hall/server.hpp"

namespace kuvero::hall {

struct HallOptions {
    ServerSettings server;
    std::string database = "sqlite:kuvero-hall.db";
    bool help = false;
    bool version = false;
};

// An empty string, or what is wrong with the command line.
std::string parse_hall_options(const std::vector<std::string>& args, HallOptions& options);
std::string hall_usage_text();

}  // namespace kuvero::hall
