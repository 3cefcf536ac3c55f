/*
 * Replays a demo through a HeadlessDevice and turns the speaker changes and screens it reports
 * into text, sound and pictures. There are two ways in, which share end_replay: run_headless plays
 * at once into a caller's sink and callbacks, while HeadlessFrontEnd is driven from outside and
 * owns its files. In the front end the constructor hooks listeners to the device, check() makes
 * the outputs, ended() deals with the last screen, and close() finishes the files and gathers the
 * failures. check() has to succeed before the replay runs, because the listeners write to what it
 * opened.
 */
#include "app/headless_run.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/front_end.hpp"
#include "app/output_file.hpp"
#include "console/files.hpp"
#include "console/messages.hpp"
#include "devices/audio/wav_file.hpp"
#include "devices/headless/headless_device.hpp"
#include "devices/pixels/gif_module.hpp"
#include "devices/pixels/png_file.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

// The directory for pictures, made when it is not there yet.
bool make_picture_dir(const std::string& dir, std::string& why_not) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    // symlink_status looks at the link itself and exists follows it, so together they pick out a
    // link whose target cannot be found.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(dir, ec)) && !std::filesystem::exists(dir, ec)) {
        why_not = "cannot make directory " + printable(dir) + ": it is a link to " +
                  printable(std::filesystem::read_symlink(dir, ec).string()) + ", which does not exist";
        return false;
    }
    // A directory has already returned above, so whatever exists here is something else, such as a
    // plain file. Otherwise one level is made: a missing parent is an error and is not created
    // too.
    if (std::filesystem::exists(dir, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    else
        std::filesystem::create_directory(dir, ec);
    if (!ec) return true;
    why_not = "cannot make directory " + printable(dir) + ": " + ec.message();
    return false;
}

bool has_snap_line(const Demo& demo) {
    return std::any_of(demo.events.begin(), demo.events.end(),
                       [](const DemoEvent& e) { return e.kind == DemoEvent::Kind::snap; });
}

// The end of a headless replay: snapshots still due, or, for a demo that
// asks for none (a recorded game), the screen as the replay left it, as
// text and, if pictures are asked for, as a picture.
void end_replay(HeadlessDevice& device, bool snap_lines, TextSink& snapshots, const Machine& machine,
                const PlayResult& result, const std::function<void(Millis, const Screen&)>& picture) {
    if (result.program_ended) device.finish(machine.screen());
    // Only snap lines in the demo count here: a replay with --snap-every but no snap line still
    // gets this last snapshot.
    if (!snap_lines) {
        snapshots.write(format_snapshot(result.clock, machine.screen()));
        if (picture) picture(result.clock, machine.screen());
    }
    snapshots.flush();
}

class HeadlessFrontEnd : public FrontEnd {
public:
    // The options are kept by reference and must outlive this object. The listeners capture this,
    // so the object must stay where it was built.
    HeadlessFrontEnd(const Options& options, const Demo& demo)
        : options_(options),
          snap_lines_(has_snap_line(demo)),
          out_(OutputFile::standard_output()),
          device_(demo, *out_, options.snap_every) {
        if (options.sound_log || options.sound_wav)
            device_.set_speaker_listener([this](Millis t, int hz) { speaker(t, hz); });
        if (options.snap_png) device_.set_snapshot_listener([this](Millis t, const Screen& s) { picture(t, s); });
    }

    bool check(std::string& why_not) override {
        // create() returns null and fills why_not on failure, so each assignment doubles as the
        // test, and the first failure ends the check.
        if (options_.sound_log && !(log_ = OutputFile::create(*options_.sound_log, why_not))) return false;
        if (options_.sound_wav && !(wav_ = OutputFile::create(*options_.sound_wav, why_not))) return false;
        if (options_.snap_png && !make_picture_dir(*options_.snap_png, why_not)) return false;
        if (options_.gif) {
            // The GIF writer first (it writes nothing yet), so that without
            // it no file is made.
            gif_ = record_gif(
                [this](const std::uint8_t* bytes, std::size_t count) {
                    // gif_file_ is still null when this function is made. It is read at each call,
                    // so no bytes may come before the file is opened below.
                    gif_file_->write(std::string_view(reinterpret_cast<const char*>(bytes), count));
                    return true;  // the file remembers a failed write
                },
                options_.aspect, options_.from.value_or(0), options_.to, why_not);
            if (!gif_ || !(gif_file_ = OutputFile::create(*options_.gif, why_not))) return false;
            device_.set_screen_listener([this](Millis from, Millis to, const Screen& s) { gif_->stands(from, to, s); });
        }
        return true;
    }
    bool open(std::string&) override { return true; }
    Device& device() override { return device_; }
    // A replay is never recorded.
    void log_keys(std::function<void(Millis, const Key&)>) override {}

    void ended(const Machine& machine, const PlayResult& result) override {
        std::function<void(Millis, const Screen&)> final_picture;
        if (options_.snap_png) final_picture = [this](Millis t, const Screen& screen) { picture(t, screen); };
        end_replay(device_, snap_lines_, *out_, machine, result, final_picture);
    }

    void close(const PlayResult& result, std::vector<std::string>& failures) override {
        std::string why;
        // Each output is closed whatever became of the ones before it, so one run can report
        // several failures.
        if (!out_->close(why)) failures.push_back(why);
        if (log_ && !log_->close(why)) failures.push_back(why);
        if (wav_) {
            // The WAV is rendered only now, from the changes kept during the replay, because it
            // runs up to the final clock.
            if (!write_speaker_wav(*wav_, changes_, result.clock))
                failures.push_back("cannot write " + printable(*options_.sound_wav) + ": the replay ran " +
                                   std::to_string(result.clock) + " ms, longer than a WAV file holds (" +
                                   std::to_string(wav_longest) + " ms)");
            if (!wav_->close(why)) failures.push_back(why);
        }
        if (!picture_error_.empty()) failures.push_back(picture_error_);
        if (gif_) {
            // finish() comes before the file is closed, because an OutputFile drops bytes written
            // after close().
            if (!gif_->finish(result.clock, why)) failures.push_back("cannot write " + printable(*options_.gif) + ": " + why);
            if (!gif_file_->close(why)) failures.push_back(why);
        }
    }

private:
    // After the first picture that cannot be written no more are tried.
    void picture(Millis t, const Screen& screen) {
        if (picture_error_.empty()) write_snapshot_png(*options_.snap_png, t, screen, options_.aspect, picture_error_);
    }

    void speaker(Millis t, int hz) {
        // The log is written as changes come, while the WAV's changes are kept for close(). At
        // clock 1200, 440 Hz logs "1200 sound 440" and 0 logs "1200 nosound".
        if (wav_) changes_.push_back({t, hz});
        if (!log_) return;
        if (hz > 0)
            log_->write(std::to_string(t) + " sound " + std::to_string(hz) + "\n");
        else
            log_->write(std::to_string(t) + " nosound\n");
    }

    const Options& options_;
    bool snap_lines_;
    std::unique_ptr<OutputFile> out_;
    std::unique_ptr<OutputFile> log_;
    std::unique_ptr<OutputFile> wav_;
    std::unique_ptr<OutputFile> gif_file_;
    std::unique_ptr<Animation> gif_;
    std::vector<SpeakerEvent> changes_;
    std::string picture_error_;
    // Declared last, so that out_ exists when the device is built on it, and so that the device is
    // destroyed before the members its listeners use.
    HeadlessDevice device_;
};

}  // namespace

HeadlessResult run_headless(const Demo& demo, TextSink& snapshots, const std::function<void(Millis, int)>& speaker,
                            const std::function<void(Millis, const Screen&)>& snapshot) {
    // A replay never touches the table file on disk.
    MemoryFiles files;
    // A demo that carries a table starts from it; otherwise the replay begins with no table file.
    if (demo.table) files.set(table_file_name, *demo.table);
    HeadlessDevice device(demo, snapshots);
    if (speaker) device.set_speaker_listener(speaker);
    if (snapshot) device.set_snapshot_listener(snapshot);
    const bool snap_lines = has_snap_line(demo);
    PlayHooks hooks;
    hooks.end = [&](const Machine& machine, const PlayResult& result) {
        end_replay(device, snap_lines, snapshots, machine, result, snapshot);
    };
    PlayResult result = play(device, files, hooks);
    return {result.clock, result.program_ended};
}

std::unique_ptr<FrontEnd> make_headless_front_end(const Options& options, const Demo& demo) {
    return std::make_unique<HeadlessFrontEnd>(options, demo);
}

}  // namespace kuvero
