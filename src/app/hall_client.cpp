#include "app/hall_client.hpp"

#include <httplib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/output_file.hpp"
#include "app/run.hpp"
#include "console/messages.hpp"

namespace kuvero {
namespace {

using nlohmann::json;

// "http://host:port/prefix": the part a client connects to and the path
// the API lies under.
struct HallUrl {
    std::string origin;
    std::string prefix;
};

bool split_url(const std::string& url, HallUrl& out) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::string name = url.substr(0, scheme);
    if (name != "http" && name != "https") return false;
    const auto path = url.find('/', scheme + 3);
    out.origin = url.substr(0, path);
    out.prefix = path == std::string::npos ? "" : url.substr(path);
    while (!out.prefix.empty() && out.prefix.back() == '/') out.prefix.pop_back();
    return out.origin.size() > scheme + 3;
}

// What a hall sends is shown as text: its control characters escaped.
std::string text_of(const json& j, const char* key) {
    if (!j.contains(key)) return "";
    const json& v = j[key];
    return printable(v.is_string() ? v.get<std::string>() : v.dump());
}

std::unique_ptr<httplib::Client> client_for(const HallUrl& url) {
    auto c = std::make_unique<httplib::Client>(url.origin);
    c->set_connection_timeout(10);
    c->set_read_timeout(30);
    c->set_write_timeout(30);
    c->set_follow_location(false);
    return c;
}

// Why no answer came, in words (the library's own names are identifiers).
std::string no_answer(httplib::Error e) {
    switch (e) {
        case httplib::Error::Connection: return "the connection could not be made";
        case httplib::Error::ConnectionTimeout: return "the connection timed out";
        case httplib::Error::Read: return "its answer could not be read";
        case httplib::Error::Write: return "the request could not be sent";
        case httplib::Error::SSLConnection: return "the TLS connection failed";
        case httplib::Error::SSLLoadingCerts: return "the system's certificates could not be loaded";
        case httplib::Error::SSLServerVerification: return "its certificate could not be verified";
        default: return httplib::to_string(e);
    }
}

// The hall's error message, or what the status says when it sent none.
std::string refusal(const httplib::Result& r) {
    json j = json::parse(r->body, nullptr, false);
    if (j.is_object() && j.contains("error")) return text_of(j, "error");
    return "HTTP status " + std::to_string(r->status);
}

// What the hall answered, on standard output: a lost answer is no success.
int printed(const std::string& answer) {
    auto out = OutputFile::standard_output();
    out->write(answer);
    if (std::string why; !out->close(why)) {
        report(why);
        return exit_not_written;
    }
    return exit_done;
}

// The most a hall takes of a demo (it answers a longer one before it has
// all arrived): a longer file is neither read past that nor sent.
constexpr std::size_t hall_takes_bytes = 1024 * 1024;

int submit(const HallUrl& url, const std::string& full_url, const std::string& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    std::string body;
    if (in.is_open()) {
        body.resize(hall_takes_bytes + 1);
        in.read(body.data(), static_cast<std::streamsize>(body.size()));
        body.resize(static_cast<std::size_t>(in.gcount()));
    }
    // A file that opens but cannot be read (a folder) leaves its errno.
    if (!in.is_open() || in.bad() || (in.fail() && errno != 0)) {
        const int why = errno;
        report("cannot read " + printable(file) + (why ? std::string(": ") + std::strerror(why) : ""));
        return exit_cannot_start;
    }
    if (body.size() > hall_takes_bytes) {
        report("cannot send " + printable(file) + ": it is longer than a hall of fame takes (1 MiB)");
        return exit_cannot_start;
    }
    auto c = client_for(url);
    auto r = c->Post(url.prefix + "/api/games", body, "text/plain");
    if (!r) {
        report("no hall of fame answered at " + printable(full_url) + ": " + no_answer(r.error()));
        return exit_cannot_start;
    }
    json j = json::parse(r->body, nullptr, false);
    if ((r->status != 200 && r->status != 201) || !j.is_object() || !j["games"].is_array()) {
        report("the hall refused " + printable(file) + ": " + refusal(r));
        return exit_not_written;
    }
    std::ostringstream answer;
    answer << (r->status == 201 ? "accepted by the hall of fame:\n" : "already in the hall of fame:\n");
    for (const json& g : j["games"])
        answer << "  " << text_of(g, "mode") << " " << text_of(g, "score") << " " << text_of(g, "name")
                  << ": rank " << text_of(g, "rank") << ", game " << text_of(g, "id") << "\n";
    return printed(answer.str());
}

int list(const HallUrl& url, const std::string& full_url, const std::string& mode) {
    auto c = client_for(url);
    auto r = c->Get(url.prefix + "/api/hall?mode=" + httplib::detail::encode_query_param(mode) + "&limit=20");
    if (!r) {
        report("no hall of fame answered at " + printable(full_url) + ": " + no_answer(r.error()));
        return exit_cannot_start;
    }
    json j = json::parse(r->body, nullptr, false);
    if (r->status != 200 || !j.is_object() || !j["entries"].is_array()) {
        report("the hall answered: " + refusal(r));
        return exit_not_written;
    }
    std::ostringstream answer;
    answer << "Hall of fame, " << text_of(j, "mode") << ":\n";
    if (j["entries"].empty()) answer << "  (no games yet)\n";
    for (const json& e : j["entries"]) {
        char rank[16];
        std::snprintf(rank, sizeof rank, "%3s.", text_of(e, "rank").c_str());
        char score[16];
        std::snprintf(score, sizeof score, "%6s", text_of(e, "score").c_str());
        answer << rank << score << "  " << text_of(e, "name") << "  (" << text_of(e, "when") << ", game "
               << text_of(e, "id") << ")\n";
    }
    return printed(answer.str());
}

}  // namespace

int run_hall_client(const Options& options) {
    // A hall that closes the connection early makes a write fail, which is
    // said as such; it does not end the program unheard.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string& full_url = options.submit ? *options.submit : *options.hall;
    HallUrl url;
    if (!split_url(full_url, url)) {
        report("the hall's address must be http://HOST[:PORT][/PATH] or https://..., not '" + printable(full_url) +
               "'");
        return exit_cannot_start;
    }
    if (options.submit) return submit(url, full_url, *options.submit_file);
    return list(url, full_url, options.hall_mode.value_or("normal"));
}

}  // namespace kuvero
