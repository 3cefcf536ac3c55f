// The table a headless replay of a demo leaves, as the run it recorded
// would have saved it: printed as hex, the 198 bytes of its file. A replay
// never touches kuvero.hi; this shows what it holds in its place.
//     kuvero_replay_table DEMO
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/play.hpp"
#include "console/files.hpp"
#include "console/hex.hpp"
#include "console/text_sink.hpp"
#include "demo/demo_file.hpp"
#include "devices/headless/headless_device.hpp"
#include "table/table.hpp"

int main(int argc, char** argv) {
    using namespace kuvero;
    if (argc != 2) {
        std::cerr << "usage: kuvero_replay_table DEMO\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    try {
        const Demo demo = parse_demo(text.str());
        MemoryFiles files;
        if (demo.table) files.set(table_file_name, *demo.table);
        NullSink snapshots;
        HeadlessDevice device(demo, snapshots);
        play(device, files);
        std::cout << to_hex(files.get(table_file_name)) << "\n";
    } catch (const DemoError& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 2;
    }
    return 0;
}
