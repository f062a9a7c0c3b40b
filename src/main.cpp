// Brivo's entry point.
#include "common/quit_signals.h"

#ifdef BRIVO_HAVE_OCR
#include "ocr/environment.h"
#endif
#ifdef BRIVO_HAVE_APP
#include "app/process_end.h"
#include "app/run.h"
#else
#include <csignal>

namespace {
volatile std::sig_atomic_t quit_received = 0;
void on_quit(int) { quit_received = 1; }
}  // namespace
#endif

namespace {

// Before any library's initialiser: WebKit's starts a thread (its memory
// scavenger) before main, and a thread born without the quit signals blocked would
// take one. In the image the re-execution below replaces, the exec would then
// kill that thread with the signal taken and not yet acted on: the quit asked for
// would be lost. Born blocked, every thread leaves the signal pending for the quit
// path, across the exec too.
void hold_before_libraries(int, char**, char**) { brivo::hold_quit_signals(); }

[[gnu::used, gnu::section(".preinit_array")]] void (*const hold_first)(int, char**, char**) = hold_before_libraries;

}  // namespace

int main(int argc, char** argv) {
    // The quit signals are held since before the libraries started (above): one
    // that arrives before the quit path has its handler waits for it.
#ifdef BRIVO_HAVE_OCR
    // Before anything loads OpenMP: text recognition must run on one thread per job.
    brivo::ocr::prepare_ocr_environment(argv);
#endif
#ifdef BRIVO_HAVE_APP
    brivo::app::end_process(brivo::app::run(argc, argv));
#else
    (void)argc;
    (void)argv;
    // Until the application is built in, the program only waits for the signals that
    // end a desktop program (logout sends SIGTERM) and ends cleanly on any of them.
    // They stay blocked but while sigsuspend waits: none is lost in between.
    struct sigaction action {};
    action.sa_handler = on_quit;
    sigset_t waiting;
    pthread_sigmask(SIG_SETMASK, nullptr, &waiting);
    for (const int signal : brivo::QUIT_SIGNALS) {
        sigaction(signal, &action, nullptr);
        sigdelset(&waiting, signal);
    }
    while (!quit_received) sigsuspend(&waiting);
    return 0;
#endif
}
