// A stand-in for llama.cpp's llama-server, for tests: it takes the arguments the
// program passes, serves the same HTTP API with deterministic answers, and
// misbehaves on request (scenario.h). With --brivo-serve-file it serves a file
// for download tests instead.
//
//   llama-server -m MODEL --host 127.0.0.1 --port N [-c CTX] [-ngl N] …
//   llama-server --brivo-serve-file FILE [--host H] [--port N] [--port-file PATH]
#include "api_server.h"
#include "file_server.h"
#include "recorder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Options a real server knows and how many values each takes.
const std::map<std::string, int> kKnownOptions = {
    {"-m", 1},           {"--host", 1},     {"--port", 1},         {"-c", 1},          {"-np", 1},
    {"--jinja", 0},      {"--reasoning", 1}, {"--no-webui", 0},    {"--no-slots", 0},  {"--cors-origins", 1},
    {"--offline", 0},    {"--cache-ram", 1}, {"-ngl", 1},          {"--device", 1},    {"--load-mode", 1},
    {"--brivo-serve-file", 1}, {"--port-file", 1},
};

int fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    stand_in::record_start(argc, argv);
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto known = kKnownOptions.find(name);
        if (known == kKnownOptions.end()) return fail("invalid argument: " + name);
        if (known->second == 0) {
            values[name] = "";
            continue;
        }
        if (i + 1 >= argc) return fail("expected value for argument: " + name);
        values[name] = argv[++i];
    }
    auto value = [&](const std::string& name, const std::string& fallback) {
        auto found = values.find(name);
        return found == values.end() ? fallback : found->second;
    };
    int port = 0;
    std::int64_t ctx = 4096;
    try {
        port = std::stoi(value("--port", "8080"));
        ctx = std::stoll(value("-c", "4096"));
    } catch (...) {
        return fail("invalid numeric argument");
    }

    if (values.contains("--brivo-serve-file")) {
        return stand_in::serve_file({.file = values["--brivo-serve-file"],
                                     .host = value("--host", "127.0.0.1"),
                                     .port = values.contains("--port") ? port : 0,
                                     .port_file = value("--port-file", "")});
    }

    const std::string model = value("-m", "");
    struct stat info {};
    if (model.empty() || ::stat(model.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "llama_model_load: error loading model: failed to open %s\n", model.c_str());
        return 1;
    }
    return stand_in::serve_api({.host = value("--host", "127.0.0.1"),
                                .port = port,
                                .model_path = model,
                                .ctx_size = ctx,
                                .gpu = value("-ngl", "0") != "0",
                                .port_file = value("--port-file", "")});
}
