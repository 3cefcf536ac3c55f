// A key from the player, as a front-end's input gives it.
#pragma once

#include "console/keys.hpp"

namespace kuvero {

struct TypedKey {
    TypedKey() = default;
    TypedKey(Key k, bool in_paste = false) : key(k), pasted(in_paste) {}  // NOLINT(google-explicit-constructor): a key typed is a typed key

    Key key;
    bool pasted = false;  // part of a paste the terminal marked as one
    bool operator==(const TypedKey&) const = default;
};

}  // namespace kuvero
