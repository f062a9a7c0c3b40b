// The signals that end a desktop program: SIGTERM (a session ends its programs
// with it at logout), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// went away). main blocks them before anything else runs; the quit path installs
// its handler and unblocks them, so one that arrives in between waits for the
// handler instead of taking the default action, which kills the process. A blocked
// mask survives exec, a caught signal's handler does not: this is also what keeps
// them harmless across the start's re-execution.
#pragma once

#include <csignal>
#include <pthread.h>

namespace brivo {

inline constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

inline sigset_t quit_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : QUIT_SIGNALS) sigaddset(&set, signal);
    return set;
}

// Blocks them in the calling thread (and in every thread it starts afterwards).
inline void block_quit_signals() {
    const sigset_t set = quit_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

inline void unblock_quit_signals() {
    const sigset_t set = quit_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace brivo
