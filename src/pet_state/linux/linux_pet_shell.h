// The program's PetShell: window operations and events through the application
// shell (shell/shell.h), and window geometry read through the platform's own X
// connection, so the pet's moves never wait for the GTK main loop to learn where a
// window is.
//
// The X window of a label is asked of the shell once and kept until it stops
// answering.
// A move or resize just asked for is answered from the request until the window
// system reports it (at most half a second): GTK and the window manager apply it a
// moment later, and the next step must not see the old geometry. A window not on the
// screen is answered from the request however old it is: GTK hands the X server the
// geometry of a hidden window only when it shows it, and until then the server keeps
// the place the window was made at (or last shown at).
#pragma once

#include "pet_state/pet_shell.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace brivo::pet {

// Call after the shell has started.
std::shared_ptr<PetShell> make_linux_pet_shell();

// A geometry value the shell was just asked for, preferred over the window
// system's answer until that answer agrees or the request is older than `patience`.
template <typename T>
class PendingValue {
public:
    using time_point = std::chrono::steady_clock::time_point;

    void request(T value, time_point now) { pending_ = Pending{value, now}; }
    T answer(T reported, time_point now, std::chrono::milliseconds patience) {
        if (!pending_) return reported;
        if (pending_->value == reported || now - pending_->asked >= patience) {
            pending_.reset();
            return reported;
        }
        return pending_->value;
    }
    // The value asked for and not yet reported; none when there is none.
    std::optional<T> requested() const { return pending_ ? std::optional<T>(pending_->value) : std::nullopt; }
    void forget() { pending_.reset(); }

private:
    struct Pending {
        T value;
        time_point asked;
    };
    std::optional<Pending> pending_;
};

}  // namespace brivo::pet
