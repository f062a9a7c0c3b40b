// Tesseract runs its networks through OpenMP, which asks for fixed thread
// counts that only OMP_THREAD_LIMIT caps, and libgomp reads that variable
// once, when it loads, before main. So the program makes sure it is set
// before anything loads: main calls prepare_ocr_environment first thing, and
// when the variable is missing the process runs itself again with it set to 1.
#pragma once

namespace brivo::ocr {

// Call first thing in main, with main's argv. Returns when the variable is in
// force (set by the user, or set by us and the process re-executed); it may not
// return at all, since the process image is replaced when it re-executes. The new
// image keeps the signal mask, not the handlers: main blocks the quit signals
// before calling this (common/quit_signals.h).
void prepare_ocr_environment(char** argv);

// True when OMP_THREAD_LIMIT in this process's environment was put there by
// prepare_ocr_environment: child programs (the language-model server, programs
// opened for the user) should then not inherit it.
bool ocr_thread_limit_set_by_program();

}  // namespace brivo::ocr
