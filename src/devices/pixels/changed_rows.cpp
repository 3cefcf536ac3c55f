/*
 * Keeps one span of changed pixels per text row and turns the spans back into rectangles. add
 * clips to the frame and widens the spans of the rows touched; take joins equal spans of adjoining
 * rows and clears them for the next round.
 */
#include "devices/pixels/changed_rows.hpp"

#include <algorithm>

namespace kuvero {

void ChangedRows::add(const std::vector<Rect>& changed) {
    for (const Rect& r : changed) {
        const int x0 = std::max(0, r.x), x1 = std::min(frame_width, r.x + r.w);
        const int y0 = std::max(0, r.y), y1 = std::min(frame_height, r.y + r.h);
        if (x0 >= x1 || y0 >= y1) continue;
        // y1 is exclusive, hence y1 - 1: were cells 16 high, y from 16 to 32 would touch row 1
        // only.
        for (int row = y0 / cell_height; row <= (y1 - 1) / cell_height; ++row) {
            Span& s = rows_[static_cast<std::size_t>(row)];
            if (s.x1 == s.x0) {
                s = Span{x0, x1};
            } else {
                // One span per row also covers any unchanged gap between two changes.
                s.x0 = std::min(s.x0, x0);
                s.x1 = std::max(s.x1, x1);
            }
        }
        any_ = true;
    }
}

const std::vector<Rect>& ChangedRows::take() {
    out_.clear();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        Span& s = rows_[row];
        if (s.x1 == s.x0) continue;
        const int y = static_cast<int>(row) * cell_height;
        if (!out_.empty() && out_.back().x == s.x0 && out_.back().w == s.x1 - s.x0 &&
            out_.back().y + out_.back().h == y) {
            out_.back().h += cell_height;
        } else {
            out_.push_back(Rect{s.x0, y, s.x1 - s.x0, cell_height});
        }
        s = Span{};
    }
    any_ = false;
    return out_;
}

}  // namespace kuvero
