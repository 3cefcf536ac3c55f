/*
 * Replays a demo on an in-memory machine and collects the games whose names entered the table. The
 * parsed demo feeds Program through BoundedDevice, which counts the calls and watches the CPU
 * clock, while entry_made adds each game to the verdict during the replay. The replay ends by a
 * plain return, a Halt or OutOfTime, and only the last throws away the games found so far.
 */
#include "hall/verify.hpp"

#include <ctime>
#include <memory>

#include "console/cp437.hpp"
#include "console/utf8.hpp"
#include "console/files.hpp"
#include "console/machine.hpp"
#include "console/text_sink.hpp"
#include "demo/demo_file.hpp"
#include "devices/headless/headless_device.hpp"
#include "shell/program.hpp"
#include "table/table.hpp"

namespace kuvero::hall {
namespace {

// Counts only the calling thread's work, so the replay must stay on the thread that built the
// device.
std::chrono::microseconds thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::microseconds(ts.tv_nsec / 1000);
}

// Thrown from inside a device call to unwind the whole Program; verify_demo catches it.
struct OutOfTime {};

// The headless replay, stopped once it has used its share of the CPU. The
// clock is looked at every few hundred calls: a call costs well under a
// microsecond, a look at the clock about as much.
class BoundedDevice : public Device {
public:
    BoundedDevice(const Demo& demo, TextSink& out, std::chrono::microseconds limit)
        : inner_(demo, out), deadline_(thread_cpu() + limit) {}

    void poll(Millis now, const Screen& screen, KeyBuffer& keys) override {
        tick();
        inner_.poll(now, screen, keys);
    }
    void wait(Millis now, Millis until, const Screen& screen) override {
        tick();
        inner_.wait(now, until, screen);
    }
    Millis wait_for_key(Millis now, const Screen& screen, KeyBuffer& keys) override {
        tick();
        return inner_.wait_for_key(now, screen, keys);
    }
    void speaker(Millis, int) override {}
    void bell(Millis) override {}

private:
    void tick() {
        // The count is tested first, so the clock is read only at calls 256, 512 and so on.
        if (++calls_ % 256 == 0 && thread_cpu() > deadline_) throw OutOfTime{};
    }

    HeadlessDevice inner_;
    std::chrono::microseconds deadline_;
    unsigned calls_ = 0;
};

// Bytes count from 1. For "AB" in slow mode, the last byte is the mark and the rest dots, so last
// steps back to 2. Dots typed at the end go too, and a name of dots alone comes out empty.
std::string typed_name(const TableState& table, int rank, std::int8_t moodi) {
    int last = name_length;
    if (moodi != mode_normal) --last;  // the mode's mark
    while (last > 0 && table.listanimi[rank][last] == '.') --last;
    std::string name;
    for (int j = 1; j <= last; ++j) append_utf8(name, cp437_to_unicode(table.listanimi[rank][j]));
    return name;
}

}  // namespace

const char* mode_name(int moodi) {
    switch (moodi) {
    case mode_slow:
        return "slow";
    case mode_tactics:
        return "tactics";
    case mode_tactics2:
        return "tactics2";
    default:
        return "normal";
    }
}

int mode_from_name(std::string_view name) {
    // Compares with mode_name's own words, so the two directions cannot differ.
    for (int m : {mode_normal, mode_slow, mode_tactics, mode_tactics2})
        if (name == mode_name(m)) return m;
    return -1;
}

Verdict verify_demo(std::string_view text, std::chrono::milliseconds cpu_limit) {
    const auto start = thread_cpu();
    Verdict verdict;
    Demo demo;
    try {
        demo = parse_demo(text);
    } catch (const DemoError& e) {
        verdict.outcome = Verdict::Outcome::malformed;
        verdict.message = e.what();
        verdict.cpu = thread_cpu() - start;
        return verdict;
    }

    MemoryFiles files;
    // Set before main(), which loads the table first.
    if (demo.table) files.set(table_file_name, *demo.table);
    NullSink out;  // the snapshots a submitted demo asks for go nowhere
    BoundedDevice device(demo, out, cpu_limit);
    Machine machine(device, files);
    auto program = std::make_unique<Program>(machine);
    program->entry_made = [&](const TableEntryMade& e) {
        // The name is read at once, because a later game's entry can move this rank down.
        verdict.games.push_back({mode_name(e.moodi), e.mpit, typed_name(program->table_state, e.rank, e.moodi),
                                 e.began, e.entered});
    };
    try {
        // A name still being typed when the keys run out is not counted, as entry_made is called
        // only after the name is finished.
        program->main();
    } catch (const Halt&) {
        // The demo ran out; the games before are whole.
    } catch (const OutOfTime&) {
        verdict.outcome = Verdict::Outcome::too_long;
        verdict.games.clear();
        verdict.message = "the replay took more than " + std::to_string(cpu_limit.count()) + " ms of CPU time";
        verdict.cpu = thread_cpu() - start;
        return verdict;
    }
    verdict.outcome = verdict.games.empty() ? Verdict::Outcome::no_game : Verdict::Outcome::games;
    if (verdict.games.empty()) verdict.message = "no game in this demo put a name into the table";
    verdict.cpu = thread_cpu() - start;
    return verdict;
}

}  // namespace kuvero::hall
