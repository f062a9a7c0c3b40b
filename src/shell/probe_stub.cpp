// Builds without the test probe: nothing listens.
#include "shell/probe.h"

namespace brivo::shell {

bool start_test_probe() { return false; }

void register_probe_operation(std::string, std::function<std::string()>) {}

void register_probe_operation_with_args(std::string, std::function<std::string(const nlohmann::json&)>) {}

}  // namespace brivo::shell
