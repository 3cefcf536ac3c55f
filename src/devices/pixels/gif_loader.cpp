/*
 * Creates a GIF recorder through the loadable module, handing the arguments to the record function
 * in the module's table.
 */
#include "devices/pixels/gif_module.hpp"

namespace kuvero {

std::unique_ptr<Animation> record_gif(GifRecorder::Sink sink, Aspect aspect, std::uint64_t from,
                                      std::optional<std::uint64_t> to, std::string& why_not) {
    // The cast relies on the module's entry function returning a GifModule, as kuvero_gif_module
    // does.
    const auto* gif = static_cast<const GifModule*>(load_module(gif_module_file, "kuvero_gif_module", module_version,
                                                                why_not));
    if (!gif) {
        why_not = "cannot make a GIF: " + why_not;
        return nullptr;
    }
    return gif->record(std::move(sink), aspect, from, to);
}

}  // namespace kuvero
