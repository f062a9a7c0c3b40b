// What a model request needs to reach the running server: copies of its base
// URL ("http://127.0.0.1:{port}") and key, and a share of its HTTP client. An
// endpoint stays usable after the server stopped; requests through it then fail
// as HTTP errors.
#pragma once

#include "llm/http_client.h"

#include <memory>
#include <string>

namespace brivo::llm {

struct ServerEndpoint {
    std::string base_url;
    std::string api_key;  // never logged
    std::shared_ptr<HttpClient> client;
};

}  // namespace brivo::llm
