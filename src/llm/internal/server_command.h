// The pieces of a server start that touch the system: a free loopback port, the
// server's log file, and the command with its arguments and environment.
#pragma once

#include "common/error.h"
#include "desktop/process_command.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace brivo::llm {

struct ServerCommandInput {
    std::filesystem::path executable;
    std::filesystem::path model_path;
    std::uint32_t ctx_size = 0;
    std::uint16_t port = 0;
    bool gpu = false;
    bool mmap = true;
    std::string api_key;
};

// The argument list in its fixed order and the environment changes: the key set,
// HF_TOKEN, every inherited LLAMA_ARG_* and the variables this program set for
// itself removed, GGML_METAL_DEVICES=0 on the processor. The library folder is
// added by the platform's prepare_sidecar_command.
desktop::ProcessCommand server_command(const ServerCommandInput& input);

// Binds 127.0.0.1 port 0, reads the port the system gave, closes the listener.
IoResult<std::uint16_t> free_loopback_port();

// Opens the log (folder made when missing; mode 0666 before the umask; truncated
// or appended to), close-on-exec. The caller owns the descriptor.
IoResult<int> open_server_log(const std::filesystem::path& path, bool truncate);

}  // namespace brivo::llm
