// A standard game controller made by SDL's virtual joystick driver, in this
// process: SDL maps it as a game controller as it maps a real pad from its
// database. Gives the pad opened as a joystick, to be played through
// SDL_JoystickSetVirtualButton and SDL_JoystickSetVirtualAxis; null, with
// SDL_GetError, when it could not be made.
#pragma once

#include <SDL.h>

namespace kuvero {

inline SDL_Joystick* plug_virtual_pad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    return index < 0 ? nullptr : SDL_JoystickOpen(index);
}

// Closes the pad and pulls it out; false when it was not found.
inline bool unplug_virtual_pad(SDL_Joystick* pad) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return SDL_JoystickDetachVirtual(i) == 0;
    return false;
}

}  // namespace kuvero
