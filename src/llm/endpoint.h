// What a model request needs to reach the running server: copies of its base
// URL ("http://127.0.0.1:{port}") and key, a share of its HTTP client, and the
// context it really has. An endpoint stays usable after the server stopped;
// requests through it then fail as HTTP errors.
#pragma once

#include "llm/http_client.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brivo::llm {

struct ServerEndpoint {
    std::string base_url;
    std::string api_key;  // never logged
    std::shared_ptr<HttpClient> client;
    // Tokens a request may fill: the smaller of the context the server was started
    // with and the one it reports (a model trained on fewer tokens lowers it).
    std::uint32_t context = 0;
};

}  // namespace brivo::llm
