/*
 * Writes pictures as PNG files through a module loaded on demand. write_snapshot_png draws the
 * screen, brings it to the aspect and names the file after the clock time. write_png then finds
 * the module and leaves the writing to it.
 */
#include "devices/pixels/png_file.hpp"

#include <vector>

#include "console/messages.hpp"
#include "devices/pixels/png_module.hpp"
#include "devices/pixels/text_frame.hpp"

namespace kuvero {

// libpng is in the PNG module, loaded when the first picture is written.
bool write_png(const std::string& path, const Image& image, std::string& error) {
    std::string why_not;
    const auto* png =
        static_cast<const PngModule*>(load_module(png_module_file, "kuvero_png_module", module_version, why_not));
    if (!png) {
        error = "cannot write " + printable(path) + ": no PNG writer (" + why_not + ")";
        return false;
    }
    // From here on the module's writer decides the result and is given error to fill.
    return png->write(path, image, error);
}

bool write_snapshot_png(const std::string& dir, std::uint64_t ms, const Screen& screen, Aspect aspect,
                        std::string& error) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(frame_bytes));
    // ms selects the blink phase, so blinking parts are drawn as at that moment.
    draw_text_frame(screen, blink_phase(vga_frame_at(ms)), true, frame.data());
    return write_png(dir + "/snap-" + std::to_string(ms) + ".png", frame_image(frame.data(), aspect), error);
}

}  // namespace kuvero
