// A replay as an animated GIF, made in the GIF module (kuvero-gif.so, which
// links giflib): the program loads it only when a GIF is asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/screen.hpp"
#include "devices/common/loadable_module.hpp"
#include "devices/pixels/frame_scale.hpp"
#include "devices/pixels/gif_file.hpp"

namespace kuvero {

constexpr const char* gif_module_file = "kuvero-gif.so";

// A GifRecorder (gif_file.hpp) as the program sees it.
class Animation {
public:
    virtual ~Animation() = default;
    virtual void stands(std::uint64_t from, std::uint64_t to, const Screen& screen) = 0;
    virtual bool finish(std::uint64_t clock, std::string& error) = 0;
};

struct GifModule {
    ModuleHeader header;
    std::unique_ptr<Animation> (*record)(GifRecorder::Sink sink, Aspect aspect, std::uint64_t from,
                                         std::optional<std::uint64_t> to);
};

// As GifRecorder's constructor; null, with the reason, without the module.
std::unique_ptr<Animation> record_gif(GifRecorder::Sink sink, Aspect aspect, std::uint64_t from,
                                      std::optional<std::uint64_t> to, std::string& why_not);

}  // namespace kuvero
