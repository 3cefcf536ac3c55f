// A PostgreSQL 15 cluster of a test's own: made with initdb in a temporary
// directory, run by an unprivileged user (nobody, through runuser, when the
// test runs as root) and reached on a Unix socket in that directory only.
// It is stopped, and its directory removed, when the object goes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kuvero::testing {

class PostgresCluster {
public:
    PostgresCluster() {
        const char* bin_env = std::getenv("KUVERO_PG_BIN");
        bin_ = bin_env ? bin_env : "/usr/lib/postgresql/15/bin";
        if (!std::filesystem::exists(bin_ + "/initdb")) {
            why_not_ = "no PostgreSQL 15 in " + bin_ + " (Debian: postgresql-15)";
            return;
        }
        if (geteuid() == 0) {
            if (std::system("command -v runuser > /dev/null") != 0) {
                why_not_ = "running as root with no runuser to drop to nobody";
                return;
            }
            as_ = "runuser -u nobody -- ";
        }
        char dir_template[] = "/tmp/kuvero-pg-XXXXXX";
        if (!mkdtemp(dir_template)) {
            why_not_ = "cannot make a temporary directory";
            return;
        }
        dir_ = dir_template;
        if (geteuid() == 0 && std::system(("chown nobody: " + dir_).c_str()) != 0) {
            why_not_ = "cannot give " + dir_ + " to nobody";
            return;
        }
        if (!run(bin_ + "/initdb -A trust -U hall -E UTF8 --no-sync -D " + dir_ + "/data > " + dir_ + "/initdb.log 2>&1")) {
            why_not_ = "initdb failed (" + dir_ + "/initdb.log)";
            return;
        }
        if (!start()) {
            why_not_ = "the cluster did not start (" + dir_ + "/server.log)";
            return;
        }
        running_ = true;
    }

    ~PostgresCluster() {
        if (running_) stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool running() const { return running_; }
    const std::string& why_not() const { return why_not_; }

    // A conninfo for database `db` (made with create_database).
    std::string conninfo(const std::string& db = "postgres") const {
        return "host=" + dir_ + " port=5432 user=hall dbname=" + db + " connect_timeout=5";
    }
    // The same as a URL, for kuvero-hall's --database.
    std::string url(const std::string& db = "postgres") const {
        return "postgresql://hall@/" + db + "?host=" + dir_ + "&port=5432&connect_timeout=5";
    }

    bool create_database(const std::string& db) {
        return run(bin_ + "/createdb -h " + dir_ + " -p 5432 -U hall " + db);
    }
    // A role that may log in and nothing more.
    bool create_role(const std::string& role) {
        return run(bin_ + "/createuser -h " + dir_ + " -p 5432 -U hall " + role);
    }

    // Fast shutdown (every connection cut), and start again.
    bool stop() { return run(bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop > /dev/null 2>&1"); }
    bool start() {
        return run(bin_ + "/pg_ctl -D " + dir_ + "/data -w -t 30 -l " + dir_ + "/server.log -o \"-k " + dir_ +
                   " -p 5432 -c listen_addresses='' -c fsync=off -c max_connections=60\" start > /dev/null 2>&1");
    }

private:
    bool run(const std::string& command) const { return std::system((as_ + command).c_str()) == 0; }

    std::string bin_;
    std::string as_;
    std::string dir_;
    std::string why_not_;
    bool running_ = false;
};

}  // namespace kuvero::testing
