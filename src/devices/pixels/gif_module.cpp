// The GIF module's entry point.
#include "devices/pixels/gif_module.hpp"

namespace kuvero {
namespace {

// Passes calls on to its own GifRecorder, so that the program reaches the giflib code through
// virtual functions alone.
class GifAnimation : public Animation {
public:
    GifAnimation(GifRecorder::Sink sink, Aspect aspect, std::uint64_t from, std::optional<std::uint64_t> to)
        : recorder_(std::move(sink), aspect, from, to) {}
    void stands(std::uint64_t from, std::uint64_t to, const Screen& screen) override {
        recorder_.stands(from, to, screen);
    }
    bool finish(std::uint64_t clock, std::string& error) override { return recorder_.finish(clock, error); }

private:
    GifRecorder recorder_;
};

std::unique_ptr<Animation> record(GifRecorder::Sink sink, Aspect aspect, std::uint64_t from,
                                  std::optional<std::uint64_t> to) {
    return std::make_unique<GifAnimation>(std::move(sink), aspect, from, to);
}

// Has static storage, so the pointer handed out below stays good while the module is loaded.
constexpr GifModule entries{{module_version}, record};

}  // namespace
}  // namespace kuvero

// C linkage keeps the name unmangled, so it matches the string record_gif looks up.
extern "C" __attribute__((visibility("default"))) const void* kuvero_gif_module() { return &kuvero::entries; }
