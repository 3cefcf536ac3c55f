// The window's connection to its X server, when it breaks (the desktop
// session ends, the server crashes, an `ssh -X` link drops). Left to Xlib,
// the process would end there with a message of its own, the table unsaved;
// watched, the break is noted, the window is told, and the game ends by its
// usual path, as when the window is closed.
#pragma once

#include <SDL.h>

#include <string>

namespace kuvero {

// Watches the connection of `window`, where it is on X11 (elsewhere nothing
// is done). Once it has broken, SDL must be asked nothing more of the
// window: not even to let go of it.
void watch_x_connection(SDL_Window* window);

// Whether the connection broke; and then what to say of it.
bool x_connection_broke();
std::string x_connection_break_message();

}  // namespace kuvero
