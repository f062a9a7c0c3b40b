// Hardware facts: memory from /proc/meminfo. GPU facts are not read on Linux:
// nothing here tells how much memory a GPU may use, so `gpu` stays absent.
#pragma once

#include "desktop/records.h"

#include <string_view>

namespace brivo::desktop {

// MemTotal and MemAvailable (kB) in bytes; both 0 when MemTotal is missing,
// available 0 when MemAvailable is missing, and never above total.
HardwareInfo memory_from_meminfo(std::string_view text);

// Reads /proc/meminfo (in test builds the file BRIVO_TEST_MEMINFO names, when
// set); never fails (unreadable facts are 0).
HardwareInfo probe_memory();

}  // namespace brivo::desktop
