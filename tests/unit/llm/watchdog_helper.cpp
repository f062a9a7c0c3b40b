// Helper program of the watchdog test: starts a server through the module (the
// real platform binding), writes the server's pid to the given file, and waits
// to be killed.
#include "desktop/linux/linux_platform.h"
#include "llm/server.h"

#include <chrono>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5) return 2;  // stand-in, model, folder, pid output
    using namespace brivo;
    const std::filesystem::path folder = argv[3];
    settings::LlmConfig settings;
    settings.gpu = settings::GpuMode::Off;
    llm::LlmServer server(llm::LlmServerSetup{.executable = argv[1],
                                              .library_dir = folder,
                                              .log_file = folder / "helper-llama-server.log",
                                              .pid_file = folder / "helper-llama-server.pid",
                                              .settings = settings,
                                              .model_path = argv[2],
                                              .ctx_size = 4096});
    desktop::LinuxPlatform platform;
    if (!llm::ensure_server(server, platform)) return 1;
    std::ofstream(std::string(argv[4]) + ".tmp") << server.slot->process.pid();
    std::filesystem::rename(std::string(argv[4]) + ".tmp", argv[4]);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
