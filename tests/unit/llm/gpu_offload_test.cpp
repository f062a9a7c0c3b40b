// Reading llama-server's start log for the layers it put on a GPU.
#include "llm/internal/gpu_offload.h"

#include <gtest/gtest.h>

namespace brivo::llm {
namespace {

constexpr const char* kNoGpuWarning =
    "warning: no usable GPU found, --gpu-layers option will be ignored\n"
    "warning: one possible reason is that llama.cpp was compiled without GPU support\n"
    "warning: consult docs/build.md for compilation instructions\n";

// The "offloaded N/M" line decides: a part such as 12/29 is enough, 0/29 is not. The warning
// overrides even a later 29/29, since in that log the option was ignored and the buffer is
// CPU_Mapped.
TEST(GpuOffload, OnlyLayersReportedOnAGpuWithoutTheNoGpuWarningCount) {
    struct Case {
        std::string log;
        bool on_gpu;
    };
    // The seventh log has a line without the first number and one without the total, and neither
    // may be read as a count. A log with only a buffer size line, or an empty one, gives false
    // too.
    const Case cases[] = {
        {"load_tensors: offloading 28 repeating layers to GPU\nload_tensors: offloaded 29/29 layers to GPU\n"
         "load_tensors:      Vulkan0 model buffer size =  1918.35 MiB\n",
         true},
        {"llm_load_tensors: offloaded 33/33 layers to GPU\n", true},
        {"load_tensors: offloaded 12/29 layers to GPU\n", true},
        {std::string(kNoGpuWarning) + "load_tensors: offloaded 29/29 layers to GPU\n"
                                      "load_tensors:   CPU_Mapped model buffer size =  2042.27 MiB\n",
         false},
        {"load_tensors: offloaded 0/29 layers to GPU\n", false},
        {"load_tensors:   CPU_Mapped model buffer size =  2042.27 MiB\n", false},
        {"load_tensors: offloaded /29 layers to GPU\nload_tensors: offloaded 3 layers to GPU\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(start_log_reports_gpu_layers(c.log), c.on_gpu) << c.log;
}

}  // namespace
}  // namespace brivo::llm
