// A device with nothing behind it: no screen shown, no sound, no keys. A
// getch that waits on it ends the run. A device that needs only one or two of
// the calls derives from it.
#pragma once

#include "console/device.hpp"

namespace kuvero {

class NullDevice : public Device {
public:
    void poll(Millis, const Screen&, KeyBuffer&) override {}
    void wait(Millis, Millis, const Screen&) override {}
    Millis wait_for_key(Millis, const Screen&, KeyBuffer&) override { throw Halt{Halt::Reason::keys_exhausted}; }
    void speaker(Millis, int) override {}
    void bell(Millis) override {}
};

}  // namespace kuvero
