// The screen model driven by random console calls: the cursor stays on the
// screen and nothing is drawn beyond the current mode's columns.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/files.hpp"
#include "console/machine.hpp"
#include "console/null_device.hpp"
#include "fuzz_support.hpp"

using namespace kuvero;

namespace {

// The cells right of column 40, which 40-column mode must leave alone.
std::array<Cell, Screen::rows * 40> hidden(const Screen& s) {
    std::array<Cell, Screen::rows * 40> out{};
    // Columns and rows count from 1, the array from 0: column 41 of row 1 goes to index 0, column
    // 41 of row 2 to index 40.
    for (int row = 1; row <= Screen::rows; ++row)
        for (int col = 41; col <= 80; ++col) out[std::size_t((row - 1) * 40 + col - 41)] = s.at(col, row);
    return out;
}

// Picking the case uses up a byte of input, so the caller's loop over the remaining bytes must
// end.
void one_call(FuzzedDataProvider& p, Machine& m) {
    switch (p.ConsumeIntegralInRange(0, 7)) {
    case 0:
        m.textmode(p.ConsumeBool() ? (p.ConsumeBool() ? Screen::mode_40 : Screen::mode_80) : p.ConsumeIntegral<int>());
        break;
    case 1:
        m.clrscr();
        break;
    case 2:
        // The ranges reach past the screen on both sides, zero and negative positions included.
        m.gotoxy(p.ConsumeIntegralInRange(-3, 84), p.ConsumeIntegralInRange(-3, 28));
        break;
    case 3:
        m.textcolor(p.ConsumeIntegral<int>());
        break;
    case 4:
        m.textbackground(p.ConsumeIntegral<int>());
        break;
    case 5: {
        std::string format = p.ConsumeRandomLengthString(64);
        // The format is input too, so its conversions need not match the three numbers passed.
        m.cprintf(format, p.ConsumeIntegral<int>(), p.ConsumeIntegral<int>(), p.ConsumeIntegral<std::uint8_t>());
        break;
    }
    case 6:
        m.cprintf("%c", p.ConsumeIntegral<std::uint8_t>());
        break;
    default:
        // Starts the next print in the last cell of the current mode, where text has to wrap or
        // scroll.
        m.gotoxy(m.screen().cols(), Screen::rows);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider p(data, size);
    NullDevice device;
    MemoryFiles files;
    Machine m(device, files);
    auto right = hidden(m.screen());
    while (p.remaining_bytes() > 0) {
        int mode = m.screen().mode();
        one_call(p, m);
        const Screen& s = m.screen();
        FUZZ_CHECK(s.cols() == (s.mode() == Screen::mode_40 ? 40 : 80));
        FUZZ_CHECK(s.cursor_col() >= 1 && s.cursor_col() <= s.cols());
        FUZZ_CHECK(s.cursor_row() >= 1 && s.cursor_row() <= Screen::rows);
        // A mode change may redraw everything, so the cells are recorded afresh. In 80 columns
        // they may change freely, and the stale copy is replaced on the way back to 40.
        if (s.mode() != mode) {
            right = hidden(s);
        } else if (s.cols() == 40) {
            FUZZ_CHECK(hidden(s) == right);
        }
    }
    return 0;
}
