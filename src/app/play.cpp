#include "app/play.hpp"

#include <memory>

#include "console/null_device.hpp"
#include "shell/program.hpp"
#include "table/table.hpp"

namespace kuvero {

PlayResult play(Device& device, FileSystem& files, const PlayHooks& hooks) {
    Machine machine(device, files);
    auto program = std::make_unique<Program>(machine);
    if (hooks.started) hooks.started([&program] { program->table.talletalista(); });
    if (hooks.shared_table) {
        program->table.save_after_each_entry();
        hooks.shared_table(
            [&program] {
                if (!program->table.entering_name()) program->table.talletalista();
            },
            [&program]() -> std::optional<Bytes> {
                if (!program->table.entering_name()) return std::nullopt;
                return program->table.file_bytes();
            });
    }
    program->entry_made = hooks.entry_made;
    PlayResult result;
    try {
        program->main();
        result.program_ended = true;
    } catch (const Halt& halt) {
        result.halt = halt;
        program->table.talletalista();
    }
    result.clock = machine.clock();
    if (hooks.end) hooks.end(machine, result);
    return result;
}

std::optional<std::vector<unsigned char>> table_as_loaded(FileSystem& files) {
    auto file = files.open_read(table_file_name);
    if (!file) return std::nullopt;
    // What the loader reads, and one byte more, which it leaves: a longer
    // file is read no further.
    std::vector<unsigned char> bytes;
    for (int c = 0; bytes.size() <= static_cast<std::size_t>(table_file_size) && (c = file->fgetc()) >= 0;)
        bytes.push_back(static_cast<unsigned char>(c));
    file->fclose();

    // Let the game's own loader read them, and take what it saves back.
    MemoryFiles scratch;
    scratch.set(table_file_name, std::move(bytes));
    NullDevice device;  // the table's loader touches no device
    Machine machine(device, scratch);
    TableState table;
    HighScores(machine, table).lataalista();
    return scratch.get(table_file_name);
}

}  // namespace kuvero
