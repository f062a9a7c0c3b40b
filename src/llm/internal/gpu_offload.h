// Whether a server started with GPU layers really runs on a GPU. llama-server
// takes "-ngl" on any machine; without a usable device it says so at start
// ("no usable GPU found") and keeps every layer on the processor, while its
// load line may still count the layers it was asked for. Only its own start
// log tells the two apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivo::llm {

// True when the log reports at least one layer offloaded to a GPU
// ("offloaded 29/29 layers to GPU") and no warning that no usable GPU exists.
bool start_log_reports_gpu_layers(std::string_view start_log);

// The server log from `offset` on (at most a few MiB); empty when unreadable.
std::string read_start_log(const std::filesystem::path& log_file, std::uint64_t offset);

}  // namespace brivo::llm
