/*
 * Turns a screen followed over the clock into GIF frames that hold only what changed. stands picks
 * the sample times and sample keeps the newest picture in pending_, since its delay is known only
 * once a different one arrives; emit and write_frame then write its difference from shown_. Spans
 * must come in clock order, because next_hundredth_ only moves forward, and finish comes last to
 * write the picture still waiting. The first failure sets failed_, which stops further frames and
 * is reported by finish.
 */
#include "devices/pixels/gif_file.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <array>

#include "devices/pixels/vga_palette.hpp"

namespace kuvero {
namespace {

constexpr std::uint64_t ms_per_hundredth = 10;
// The largest value 16 bits hold; emit splits longer delays over several frames.
constexpr std::uint64_t longest_delay = 65535;  // a GIF's delay field
// Lies outside the sixteen palette indices, so a pixel of the first picture counts as changed
// whatever its colour.
constexpr std::uint8_t no_colour = 0xFF;        // in `shown_` before the first frame

// The clock time at which hundredth `h` after `from` is pictured: its middle.
std::uint64_t sample_time(std::uint64_t from, std::uint64_t h) { return from + ms_per_hundredth * h + 5; }

// The first hundredth pictured at or after clock time `t`.
std::uint64_t first_hundredth_from(std::uint64_t from, std::uint64_t t) {
    // Also keeps the unsigned subtraction below from wrapping.
    if (t <= from + 5) return 0;
    // Rounds up to the next middle: with from 0 the middles are 5, 15, 25, so t = 15 gives 1 and t
    // = 16 gives 2.
    return (t - from - 5 + ms_per_hundredth - 1) / ms_per_hundredth;
}

// The palette index of a pixel the renderer drew: its four levels of each of
// red, green and blue (0x00, 0x55, 0xAA, 0xFF) tell the colours apart.
constexpr int level_key(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return (r >> 6) << 4 | (g >> 6) << 2 | (b >> 6); }

// Maps a level_key to its palette index, built on first use. The key packs two bits per channel:
// 0xAA, 0x55, 0x00 become 2, 1, 0, which is 2 * 16 + 1 * 4 + 0 = 36. Keys that no palette colour
// has stay 0.
const std::array<std::uint8_t, 64>& index_of_levels() {
    static const std::array<std::uint8_t, 64> table = [] {
        std::array<std::uint8_t, 64> t{};
        for (std::size_t i = 0; i < vga_palette.size(); ++i) {
            const VgaColour& c = vga_palette[i];
            t[static_cast<std::size_t>(level_key(c.r, c.g, c.b))] = static_cast<std::uint8_t>(i);
        }
        return t;
    }();
    return table;
}

// The smallest rectangle around both. Empty ones are passed over first, as a cleared dirty_ sits
// at 0, 0 and would otherwise stretch the result to that corner.
Rect united(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// giflib's output callback; UserData is the &sink_ given to EGifOpen. Returning fewer bytes than
// asked for is how giflib learns that a write failed.
int write_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* sink = static_cast<GifRecorder::Sink*>(gif->UserData);
    return (*sink)(bytes, static_cast<std::size_t>(count)) ? count : 0;
}

}  // namespace

GifRecorder::GifRecorder(Sink sink, Aspect aspect, std::uint64_t from, std::optional<std::uint64_t> to)
    : sink_(std::move(sink)),
      from_(from),
      to_(to),
      height_(aspect == Aspect::square ? frame_height : frame_height * 27 / 20),
      shown_(static_cast<std::size_t>(frame_width) * frame_height, no_colour),
      pending_(shown_.size(), no_colour) {
    // Each GIF row shows the picture row under its centre. At 540 rows, GIF rows 0, 1, 2 give 400
    // / 1080, 1200 / 1080 and 2000 / 1080, so picture rows 0, 1, 1. The values never decrease,
    // which the binary searches in write_frame need.
    source_row_.resize(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) source_row_[static_cast<std::size_t>(y)] = (2 * y + 1) * frame_height / (2 * height_);
}

GifRecorder::~GifRecorder() {
    // Still open only if finish has not run. Closing can write through sink_, which is alive here
    // because members are destroyed after this body.
    if (gif_) EGifCloseFile(gif_, nullptr);
}

void GifRecorder::stands(std::uint64_t from, std::uint64_t to, const Screen& screen) {
    if (to_) to = std::min(to, *to_);
    // The span excludes from itself, hence from + 1; next_hundredth_ keeps a hundredth from being
    // taken twice.
    std::uint64_t h = std::max(next_hundredth_, first_hundredth_from(from_, from + 1));
    while (!failed_ && sample_time(from_, h) <= to) {
        const std::uint64_t t = sample_time(from_, h);
        sample(h, screen, blink_phase(vga_frame_at(t)));
        // Until the blink next changes the picture stays as it is.
        h = std::max(h + 1, first_hundredth_from(from_, next_blink_change(t)));
    }
    // Moves past the whole span, even where the loop skipped hundredths or the span held no middle
    // at all.
    next_hundredth_ = std::max(next_hundredth_, first_hundredth_from(from_, to + 1));
}

void GifRecorder::sample(std::uint64_t hundredth, const Screen& screen, BlinkPhase phase) {
    if (!frame_.update(screen, phase, true) || !differs_from_pending()) return;
    if (!pending_start_) {
        // The first picture only starts its wait; there is nothing before it to write.
        pending_start_ = hundredth;
    } else if (hundredth - *pending_start_ >= 2) {
        // Must come before the loop below, which overwrites pending_ with the new picture. With
        // changes at hundredths 10, 11 and 20, the one at 11 takes over the start at 10 and is
        // written at 20 with a delay of 10.
        emit(hundredth - *pending_start_);
        pending_start_ = hundredth;
    }
    // else the picture waiting lasted a single hundredth: this one replaces it.
    const std::array<std::uint8_t, 64>& index = index_of_levels();
    const std::uint8_t* rgba = frame_.rgba();
    for (const Rect& r : frame_.changed()) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * frame_width;
            for (int x = r.x; x < r.x + r.w; ++x) {
                const std::uint8_t* p = rgba + (row + static_cast<std::size_t>(x)) * 4;
                pending_[row + static_cast<std::size_t>(x)] = index[static_cast<std::size_t>(level_key(p[0], p[1], p[2]))];
            }
        }
        // Grows over replaced pictures too, since only emit clears it; otherwise their leftovers
        // against shown_ would be missed.
        dirty_ = united(dirty_, r);
    }
}

// Whether the cells just redrawn differ in any pixel from the picture
// waiting (a cursor the colour of its cell, say, changes nothing).
bool GifRecorder::differs_from_pending() const {
    const std::array<std::uint8_t, 64>& index = index_of_levels();
    const std::uint8_t* rgba = frame_.rgba();
    for (const Rect& r : frame_.changed())
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * frame_width;
            for (int x = r.x; x < r.x + r.w; ++x) {
                const std::uint8_t* p = rgba + (row + static_cast<std::size_t>(x)) * 4;
                if (pending_[row + static_cast<std::size_t>(x)] != index[static_cast<std::size_t>(level_key(p[0], p[1], p[2]))])
                    return true;
            }
        }
    return false;
}

bool GifRecorder::open() {
    int error = 0;
    // giflib keeps this pointer to the member, so the recorder must stay where it is while the
    // file is open.
    gif_ = EGifOpen(&sink_, write_bytes, &error);
    if (!gif_) {
        fail(error);
        return false;
    }
    // Selects GIF89a, which the extensions need; it has to precede the screen descriptor, as the
    // version goes out with it.
    EGifSetGifVersion(gif_, true);
    std::array<GifColorType, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {vga_palette[i].r, vga_palette[i].g, vga_palette[i].b};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    if (!map) {
        fail(E_GIF_ERR_NOT_ENOUGH_MEM);
        return false;
    }
    const int put = EGifPutScreenDesc(gif_, frame_width, height_, 4, 0, map);
    // giflib has made its own copy. Freeing before put is tested avoids a leak when the call
    // failed.
    GifFreeMapObject(map);
    // Loop for ever: the application extension every viewer knows.
    static const GifByteType loop_name[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block 1, then the repeat count in two bytes, low byte first; 0 means without end.
    static const GifByteType loop_count[] = {1, 0, 0};
    if (put == GIF_ERROR || EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof loop_name, loop_name) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof loop_count, loop_count) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        fail(gif_->Error);
        return false;
    }
    return true;
}

void GifRecorder::fail(int gif_error) {
    // Keeps the first reason, as later errors tend to follow from it.
    if (failed_) return;
    failed_ = true;
    const char* why = GifErrorString(gif_error);
    error_ = why ? why : "the GIF could not be made";
}

// The picture waiting, written for `delay` hundredths: the part of it that
// differs from what the GIF shows.
void GifRecorder::emit(std::uint64_t delay) {
    // The file is opened at the first frame, so a recording with nothing to show never calls the
    // sink.
    if (failed_ || (!gif_ && !open())) return;
    // Starts inside out, so that the first differing pixel sets all four edges; x1 still at -1
    // means none was found.
    int x0 = frame_width, y0 = frame_height, x1 = -1, y1 = -1;
    for (int y = dirty_.y; y < dirty_.y + dirty_.h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * frame_width;
        for (int x = dirty_.x; x < dirty_.x + dirty_.w; ++x) {
            if (pending_[row + static_cast<std::size_t>(x)] == shown_[row + static_cast<std::size_t>(x)]) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    // Nothing differs after all (a change and its undoing within a
    // hundredth): one pixel as it is holds the time.
    const Rect rect = x1 < 0 ? Rect{0, 0, 1, 1} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    write_frame(rect, std::min(delay, longest_delay));
    // A delay of 70000 becomes a frame of 65535 and a single-pixel frame of 4465. That pixel comes
    // from pending_ too, so it repeats what is already on view.
    for (std::uint64_t left = delay - std::min(delay, longest_delay); left > 0 && !failed_;) {
        const std::uint64_t part = std::min(left, longest_delay);
        write_frame({0, 0, 1, 1}, part);
        left -= part;
    }
    // Only after the writing, since write_frame compares the two pictures. They differ nowhere
    // outside dirty_, so this makes them equal throughout.
    for (int y = dirty_.y; y < dirty_.y + dirty_.h; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * frame_width + static_cast<std::size_t>(dirty_.x);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(at), dirty_.w, shown_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    dirty_ = {};
}

void GifRecorder::write_frame(const Rect& rect, std::uint64_t delay) {
    // In source rows [rect.y, rect.y + rect.h): the GIF's rows showing them.
    const auto first = std::lower_bound(source_row_.begin(), source_row_.end(), rect.y);
    // At 540 rows, picture row 1 alone gives top 1 and rows 2, as GIF rows 1 and 2 both show it.
    const auto last = std::lower_bound(source_row_.begin(), source_row_.end(), rect.y + rect.h);
    const int top = static_cast<int>(first - source_row_.begin());
    const int rows = static_cast<int>(last - first);

    // A colour none of the changed pixels has stands for "as it was".
    std::array<bool, 16> used{};
    for (int y = rect.y; y < rect.y + rect.h; ++y)
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * frame_width + static_cast<std::size_t>(x);
            if (pending_[i] != shown_[i]) used[pending_[i]] = true;
        }
    const auto unused = std::find(used.begin(), used.end(), false);
    // If the changed pixels use all sixteen colours, none is left to mean transparent, and
    // unchanged pixels are written in their own colour.
    const int transparent = unused == used.end() ? NO_TRANSPARENT_COLOR : static_cast<int>(unused - used.begin());

    GraphicsControlBlock control{};
    // Leaves the earlier picture standing, which the transparent pixels and the partial rectangle
    // rely on.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(delay);
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR ||
        EGifPutImageDesc(gif_, rect.x, top, rect.w, rows, false, nullptr) == GIF_ERROR) {
        fail(gif_->Error);
        return;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(rect.w));
    for (int y = top; y < top + rows; ++y) {
        const std::size_t row = static_cast<std::size_t>(source_row_[static_cast<std::size_t>(y)]) * frame_width;
        for (int x = 0; x < rect.w; ++x) {
            const std::size_t i = row + static_cast<std::size_t>(rect.x + x);
            const bool same = pending_[i] == shown_[i];
            line[static_cast<std::size_t>(x)] =
                same && transparent != NO_TRANSPARENT_COLOR ? static_cast<GifPixelType>(transparent) : pending_[i];
        }
        if (EGifPutLine(gif_, line.data(), rect.w) == GIF_ERROR) {
            fail(gif_->Error);
            return;
        }
    }
    // Counts the frames that only hold time as well, but not one that failed midway.
    ++frames_;
}

bool GifRecorder::finish(std::uint64_t clock, std::string& error) {
    const std::uint64_t end = to_ ? std::min(clock, *to_) : clock;
    // Counts the middles up to the end, matching stands: 24 ms gives 29 / 10 = 2 (5 and 15), 25 ms
    // gives 3.
    const std::uint64_t hundredths = end > from_ ? (end - from_ + 5) / ms_per_hundredth : 0;
    // Besides giving the reason, this ensures that pending_start_ has a value when it is read
    // below.
    if (!failed_ && (!pending_start_ || hundredths == 0)) {
        error_ = "the replay's clock ends at " + std::to_string(clock) + " ms, leaving nothing to show from " +
                 std::to_string(from_) + " ms";
        failed_ = true;
    }
    // The comparison keeps the unsigned subtraction from wrapping if the end is not after the
    // start.
    if (!failed_) emit(hundredths > *pending_start_ ? hundredths - *pending_start_ : 1);
    // Closed after a failure too, to release giflib's handle; clearing gif_ keeps the destructor
    // from closing it again.
    if (gif_) {
        int why = 0;
        if (EGifCloseFile(gif_, &why) == GIF_ERROR && !failed_) fail(why);
        gif_ = nullptr;
    }
    if (!failed_) return true;
    error = error_;
    return false;
}

}  // namespace kuvero
