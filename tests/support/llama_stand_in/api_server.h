// The model API: "/health", "/props", "/tokenize" and "/v1/chat/completions" on
// the given loopback port, answering as a real llama-server does.
#pragma once

#include <cstdint>
#include <string>

namespace stand_in {

struct ApiOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string model_path;
    std::int64_t ctx_size = 4096;
    bool gpu = false;  // -ngl other than 0
    std::string port_file;  // written once listening (for --port 0)
};

int serve_api(const ApiOptions& options);

}  // namespace stand_in
