// The text screen as a VGA card draws it: 25 rows of 9x16 character cells
// in a 720x400 picture, 40-column cells twice as wide, the hardware cursor
// and the blinking of attribute bit 7.
#pragma once

#include <cstdint>
#include <vector>

#include "console/screen.hpp"
#include "devices/pixels/frame_rect.hpp"

namespace kuvero {

constexpr int frame_width = 720, frame_height = 400;
constexpr int cell_width = 9, cell_height = 16;
constexpr int frame_bytes = frame_width * frame_height * 4;

// The display's refresh: the blink counters count its frames.
constexpr int vga_frames_per_second = 70;

struct BlinkPhase {
    bool cursor_on;  // the cursor is lit
    bool text_on;    // cells with attribute bit 7 show their foreground
    bool operator==(const BlinkPhase&) const = default;
};

// The cursor is lit for 8 frames and dark for 8; blinking text shows for
// 16 and hides for 16. Both start lit at frame 0.
BlinkPhase blink_phase(std::uint64_t vga_frame);

// The display frame under way `ms` milliseconds after the clock's start.
std::uint64_t vga_frame_at(std::uint64_t ms);

// The first millisecond at which display frame `vga_frame` is under way.
std::uint64_t ms_at_vga_frame(std::uint64_t vga_frame);

// The first millisecond after `ms` at which a blink phase changes (the
// cursor's every 8 frames, so the text's too): the time a front-end that
// presents only changed frames wakes for when nothing else happens.
std::uint64_t next_blink_change(std::uint64_t ms);

// The whole screen into `rgba` (frame_bytes bytes: R, G, B, A per pixel, rows
// top first). `show_cursor` false leaves the cursor out whatever the phase.
void draw_text_frame(const Screen& screen, BlinkPhase phase, bool show_cursor, std::uint8_t* rgba);

// A frame kept between calls, redrawing only the cells that changed: for a
// front-end that presents a frame only when something on it changed.
class TextFrame {
public:
    TextFrame();

    // Brings the picture up to date; true when any cell was redrawn.
    bool update(const Screen& screen, BlinkPhase phase, bool show_cursor);

    const std::uint8_t* rgba() const { return pixels_.data(); }
    // What the last update redrew: in each text row, the cells from the
    // first redrawn to the last; the whole frame when it drew everything.
    const std::vector<Rect>& changed() const { return changed_; }

private:
    struct Shown {
        Cell cell;
        bool ink = true;      // the glyph is drawn (not blinked away)
        bool cursor = false;  // the cursor is drawn on this cell
        bool operator==(const Shown&) const = default;
    };

    std::vector<std::uint8_t> pixels_;
    std::vector<Shown> shown_;
    std::vector<Rect> changed_;
    // What the picture was last brought up to date from: the same again
    // redraws nothing, without a look at each cell.
    Screen drawn_from_;
    BlinkPhase drawn_phase_{};
    bool drawn_cursor_ = false;
    int cols_ = 0;  // 0 until the first update: everything is drawn then
};

}  // namespace kuvero
