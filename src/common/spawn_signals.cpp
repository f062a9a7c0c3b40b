/*
 * Builds the signal part of a spawn attribute object: mask and default set are stored first, then
 * the flags switch them on.
 */
#include "common/spawn_signals.h"

#include <signal.h>

namespace brivo::inline common {

void reset_child_signals(posix_spawnattr_t& attributes) {
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // This replaces flags set earlier on the object.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace brivo::common
