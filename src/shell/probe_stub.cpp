// Builds without the test probe: nothing listens.
#include "shell/probe.h"

namespace brivo::shell {

bool start_test_probe() { return false; }

}  // namespace brivo::shell
