// Placeholder: replaced by the real renderer.
#include "devices/terminal/renderer.hpp"

namespace kuvero {

Layout choose_layout(int, int term_cols, int term_rows) { return Layout{term_cols, term_rows, 1, 1, 1, false}; }

Renderer::Renderer(ColourDepth depth) : depth_(depth) {}

std::string Renderer::render(const Screen&, const Layout&) { return {}; }

void Renderer::invalidate() { valid_ = false; }

}  // namespace kuvero
