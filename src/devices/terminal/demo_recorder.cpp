/*
 * Records a game as demo lines, and works out the table file that the demo's header carries. A
 * recorder comes from create, takes start, then keys, then end, and finish closes the file and
 * reports whether the writes succeeded.
 */
#include "devices/terminal/demo_recorder.hpp"

#include "console/machine.hpp"
#include "game/state.hpp"
#include "table/state.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

// The table's loader touches no device; this one is never called.
class NoDevice : public Device {
public:
    void poll(Millis, const Screen&, KeyBuffer&) override {}
    void wait(Millis, Millis, const Screen&) override {}
    // Returns at once without a key, so time does not advance.
    Millis wait_for_key(Millis now, const Screen&, KeyBuffer&) override { return now; }
    void speaker(Millis, int) override {}
    void bell(Millis) override {}
};

}  // namespace

std::optional<std::vector<unsigned char>> table_as_loaded(FileSystem& files) {
    auto file = files.open_read(table_file_name);
    if (!file) return std::nullopt;
    std::vector<unsigned char> bytes;
    // A negative value from fgetc ends the copy; bytes are 0 or above.
    for (int c = file->fgetc(); c >= 0; c = file->fgetc()) bytes.push_back(static_cast<unsigned char>(c));
    file->fclose();

    // Let the game's own loader read them, and take what it saves back.
    MemoryFiles scratch;
    // The loader works on an in-memory copy, so what it saves does not reach the player's own
    // file.
    scratch.set(table_file_name, std::move(bytes));
    NoDevice device;
    Machine machine(device, scratch);
    TableState table;
    GameState game;
    HighScores(machine, table, game).lataalista();
    return scratch.get(table_file_name);
}

std::unique_ptr<DemoRecorder> DemoRecorder::create(const std::string& path, std::string& why_not) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        why_not = "cannot write " + path;
        return nullptr;
    }
    // The constructor is private, which rules out make_unique. The recorder owns the open file
    // from here.
    return std::unique_ptr<DemoRecorder>(new DemoRecorder(file, path));
}

// Closes the file if finish was not called; the result is lost, so call finish to learn of a
// failure.
DemoRecorder::~DemoRecorder() { finish(); }

void DemoRecorder::put(const std::string& text) {
    if (!file_) return;
    // Flushed after each piece, so a crash loses no earlier line. A failure is remembered and does
    // not stop later writes.
    if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0) failed_ = true;
}

void DemoRecorder::start(const std::optional<std::vector<unsigned char>>& table) { put(demo_header(table)); }

void DemoRecorder::key(Millis t, const Key& key) { put(demo_key_line(t, key)); }

void DemoRecorder::end(Millis t) { put(demo_end_line(t)); }

// May be called again: the cleared pointer prevents a second close, and the earlier result is
// returned.
bool DemoRecorder::finish() {
    if (file_) {
        if (std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
    }
    return !failed_;
}

}  // namespace kuvero
