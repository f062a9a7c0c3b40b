// Started by the kill-and-resume test: downloads one model and is killed midway.
//   llm_download_helper MODELS_DIR URL SHA256 SIZE SYNC_INTERVAL
#include "llm/download/download.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    brivo::settings::ModelConfig model;
    model.url = argv[2];
    model.sha256 = argv[3];
    model.size = std::stoull(argv[4]);
    model.file_name = "model.gguf";
    brivo::llm::DownloadOptions options;
    options.sync_interval = std::stoull(argv[5]);
    auto result = brivo::llm::download_model(
        argv[1], model, [](const std::filesystem::path&) -> brivo::IoResult<std::uint64_t> { return 1ull << 50; },
        [](std::uint64_t, std::uint64_t) {}, options);
    if (!result) std::fprintf(stderr, "%s\n", brivo::llm::fmt_download_error(result.error()).c_str());
    return result ? 0 : 1;
}
