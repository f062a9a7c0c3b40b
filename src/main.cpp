// Brivo's entry point.
#ifdef BRIVO_HAVE_APP
#include "app/run.h"
#endif

int main(int argc, char** argv) {
#ifdef BRIVO_HAVE_APP
    return brivo::run(argc, argv);
#else
    (void)argc;
    (void)argv;
    return 0;
#endif
}
