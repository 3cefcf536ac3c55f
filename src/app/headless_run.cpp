#include "app/headless_run.hpp"

#include "console/files.hpp"
#include "console/machine.hpp"
#include "devices/headless/headless_device.hpp"
#include "shell/program.hpp"
#include "table/table.hpp"

namespace kuvero {

HeadlessResult run_headless(const Demo& demo, std::ostream& snapshots,
                            const std::function<void(Millis, int)>& speaker,
                            const std::function<void(Millis, const Screen&)>& snapshot) {
    // A replay never touches the table file on disk.
    MemoryFiles files;
    if (demo.table) files.set(table_file_name, *demo.table);
    HeadlessDevice device(demo, snapshots);
    if (speaker) device.set_speaker_listener(speaker);
    if (snapshot) device.set_snapshot_listener(snapshot);
    Machine machine(device, files);
    auto program = std::make_unique<Program>(machine);
    HeadlessResult result;
    try {
        program->main();
        result.program_ended = true;
        device.finish(machine.screen());
    } catch (const Halt&) {
    }
    result.clock = machine.clock();
    return result;
}

}  // namespace kuvero
