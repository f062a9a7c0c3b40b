// The signals that end a desktop program: SIGTERM (a session ends its programs
// with it at logout), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// went away). The program blocks them before anything else runs; the quit path installs
// its handler and unblocks them, so one that arrives in between waits for the
// handler instead of taking the default action, which kills the process. A blocked
// mask survives exec, a caught signal's handler does not: this is also what keeps
// them harmless across the start's re-execution.
#pragma once

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace brivo::inline common {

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

// First thing the program does, before the libraries' initialisers: blocks them in
// this thread (and so in every thread started later), and until the quit path
// installs its handler one that still reaches the process ends it at once with
// status 0 (there is nothing to save yet).
inline void hold_quit_signals() {
    struct sigaction action {};
    action.sa_handler = [](int) { _exit(0); };
    sigemptyset(&action.sa_mask);
    for (const int signal : QUIT_SIGNALS) sigaction(signal, &action, nullptr);
    block_quit_signals();
}

inline void unblock_quit_signals() {
    const sigset_t set = quit_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace brivo::common
