/*
 * Flushes the open C output streams first, because _Exit runs no exit handlers.
 */
#include "app/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace brivo::app {

void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace brivo::app
