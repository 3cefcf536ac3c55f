// The window's connection to its Wayland compositor, when it breaks (the
// compositor ends or crashes, the session ends). SDL then tells of a quit,
// as if the user had asked for one, and the game ends by its usual path, the
// table saved; this tells the break from a quit the user asked for.
#pragma once

#include <SDL.h>

#include <string>

namespace kuvero {

// Watches the connection of `window`, where it is on Wayland (elsewhere
// nothing is done).
void watch_wayland_connection(SDL_Window* window);

// The window is gone: its connection is no longer looked at.
void forget_wayland_connection();

// Whether the connection broke; and then what to say of it.
bool wayland_connection_broke();
std::string wayland_connection_break_message();

}  // namespace kuvero
