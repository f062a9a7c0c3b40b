// Brivo's entry point.
#ifdef BRIVO_HAVE_OCR
#include "ocr/environment.h"
#endif
#ifdef BRIVO_HAVE_APP
#include "app/process_end.h"
#include "app/run.h"
#else
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef BRIVO_HAVE_OCR
    // Before anything loads OpenMP: text recognition must run on one thread per job.
    brivo::prepare_ocr_environment(argv);
#endif
#ifdef BRIVO_HAVE_APP
    brivo::app::end_process(brivo::run(argc, argv));
#else
    (void)argc;
    (void)argv;
    // Until the application is built in, the program only waits for the signals that
    // end a desktop program (logout sends SIGTERM) and ends cleanly on any of them.
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGTERM);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGHUP);
    // Read through a signalfd rather than sigwait: the signals then stay blocked in
    // the process's mask while it waits, where tests can see that it is ready.
    if (sigprocmask(SIG_BLOCK, &quit_signals, nullptr) != 0) return 1;
    int fd = signalfd(-1, &quit_signals, SFD_CLOEXEC);
    if (fd < 0) return 1;
    signalfd_siginfo received{};
    while (read(fd, &received, sizeof received) != static_cast<ssize_t>(sizeof received)) {
    }
    close(fd);
    return 0;
#endif
}
