/*
 * Puts a Machine and a Program on the given device and files, ties the hooks to them and runs
 * main() until it returns or throws a Halt. The hooks are set first because the table is loaded
 * and names are entered inside main(). The callables handed out refer to the local program, so the
 * front-end must not call them once play() has returned.
 */
#include "app/play.hpp"

#include <memory>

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
    if (hooks.table_loaded)
        program->table_loaded = [&program, &hooks] {
            std::optional<Bytes> table;
            if (program->table.found_file()) table = program->table.file_bytes();
            hooks.table_loaded(table);
        };
    PlayResult result;
    try {
        program->main();
        result.program_ended = true;
    } catch (const Halt& halt) {
        result.halt = halt;
        // Asked before stopped(), which puts the name typed so far into the table.
        result.halted_in_name = halt.ends_the_run() && program->table.entering_name();
        program->stopped(halt);
        program->table.talletalista();
    }
    result.clock = machine.clock();
    if (hooks.end) hooks.end(machine, result);
    return result;
}

}  // namespace kuvero
