// The parts of a frame changed since it was last presented, gathered over
// any number of updates: in each text row, the pixels from the first changed
// to the last. For a front-end that presents less often than the frame is
// brought up to date.
#pragma once

#include <array>
#include <vector>

#include "devices/pixels/frame_rect.hpp"
#include "devices/pixels/text_frame.hpp"

namespace kuvero {

class ChangedRows {
public:
    ChangedRows() { out_.reserve(rows_.size()); }

    // Adds rectangles of the frame (as TextFrame::changed gives them).
    void add(const std::vector<Rect>& changed);
    bool empty() const { return !any_; }
    // What changed since the last take, as rectangles: neighbouring text rows
    // changed across the same pixels make one. Forgets it all; the vector is
    // the object's own, good until the next call.
    const std::vector<Rect>& take();

private:
    struct Span {
        int x0 = 0, x1 = 0;  // x1 == x0: nothing changed in the row
    };
    std::array<Span, frame_height / cell_height> rows_{};
    std::vector<Rect> out_;
    bool any_ = false;
};

}  // namespace kuvero
