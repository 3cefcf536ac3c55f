// Start-up: from a fresh program to the first drawn menu, in process.
#include <benchmark/benchmark.h>

#include <memory>

#include "console/files.hpp"
#include "console/machine.hpp"
#include "console/null_device.hpp"
#include "shell/program.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

// The menu's credits scroller looks at the keyboard first once the table and
// the menu lines are drawn: stop there.
class FirstLookDevice : public NullDevice {
public:
    void poll(Millis, const Screen&, KeyBuffer&) override { throw Halt{Halt::Reason::replay_end}; }
};

void BM_StartUpToMenu(benchmark::State& state) {
    const bool with_file = state.range(0) != 0;
    for (auto _ : state) {
        MemoryFiles files;
        if (with_file) files.set(table_file_name, std::vector<unsigned char>(table_file_size, 0x2E));
        FirstLookDevice device;
        Machine machine(device, files);
        auto program = std::make_unique<Program>(machine);
        try {
            program->main();
        } catch (const Halt&) {
        }
        benchmark::DoNotOptimize(machine.screen().at(8, 19));
    }
}
// 0: no table file (defaults); 1: a table file is read and rewritten.
BENCHMARK(BM_StartUpToMenu)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kuvero
