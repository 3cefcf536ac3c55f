// A replay as an animated GIF (giflib): the screen as the display shows it
// over the clock, in the text screen's sixteen colours, looping.
//
// The picture is taken at the middle of every hundredth of a second of clock
// (a GIF counts its delays in hundredths); each change of it becomes a frame
// holding only the rectangle that changed, its unchanged pixels transparent.
// A frame that would last a single hundredth gives way to the next picture,
// as viewers stretch such short delays: no frame is shorter than two, and
// each starts within one hundredth of its clock time, so the animation keeps
// step with the clock however long it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.hpp"
#include "devices/pixels/frame_rect.hpp"
#include "devices/pixels/frame_scale.hpp"
#include "devices/pixels/text_frame.hpp"

struct GifFileType;

namespace kuvero {

class GifRecorder {
public:
    // Where the file's bytes go, as they are made: false when they could not
    // be written (the recorder then stops writing).
    using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;

    // The clock from `from` to `to` (or to the end of the replay); at 4:3 the
    // 400 rows of the picture are spread over 540, each row repeated once or
    // twice, so that the sixteen colours stay exact.
    GifRecorder(Sink sink, Aspect aspect, std::uint64_t from = 0, std::optional<std::uint64_t> to = std::nullopt);
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // The screen stands as `screen` over the clock's span (from, to].
    void stands(std::uint64_t from, std::uint64_t to, const Screen& screen);

    // The replay ended at `clock`: the last frame is written and the file
    // closed. False, with the reason, when the file is not whole.
    bool finish(std::uint64_t clock, std::string& error);

    // Frames written so far.
    std::size_t frames() const { return frames_; }

private:
    void sample(std::uint64_t hundredth, const Screen& screen, BlinkPhase phase);
    bool differs_from_pending() const;
    void emit(std::uint64_t delay);
    void write_frame(const Rect& rect, std::uint64_t delay);
    bool open();
    void fail(int gif_error);

    Sink sink_;
    std::uint64_t from_;
    std::optional<std::uint64_t> to_;
    int height_;               // of the GIF: 400, or 540 at 4:3
    std::vector<int> source_row_;  // for each GIF row, the picture's row it shows

    TextFrame frame_;
    std::vector<std::uint8_t> shown_;    // colour indices, 720x400: what the GIF shows so far
    std::vector<std::uint8_t> pending_;  // the picture waiting for its delay
    Rect dirty_;                         // where pending_ may differ from shown_
    std::optional<std::uint64_t> pending_start_;  // its first hundredth
    std::uint64_t next_hundredth_ = 0;            // the first not yet taken

    GifFileType* gif_ = nullptr;
    bool failed_ = false;
    std::string error_;
    std::size_t frames_ = 0;
};

}  // namespace kuvero
