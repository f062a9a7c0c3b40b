// The hardware report's cost, which the welcome and settings pages ask for once a
// second during a download: the whole report (probe, volume facts, one row per
// model, the download's progress) over a models folder holding sparse files of the
// table's sizes, against the floor of the same work done by hand in the same run:
// reading /proc/meminfo and one `stat` of each file the report looks at.
//
// Goal: a report costs under 1 % of the one-second poll. The floor leaves out the
// mount table, which the file-system type needs and which dominates the report.
//
// Usage: bench_hardware_report [rounds] (default 2000).
#include "commands/welcome/hardware_report.h"
#include "common/files.h"
#include "core/app_state.h"
#include "desktop/linux/linux_platform.h"
#include "model_download/model_download.h"
#include "pet_state/pet_app.h"

#include <fmt/core.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brivo;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

double seconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

void sparse(const fs::path& path, std::uint64_t size) {
    std::ofstream(path).close();
    fs::resize_file(path, size);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path folder = fs::temp_directory_path() / fmt::format("brivo-bench-report-{}", ::getpid());
    const fs::path models = folder / "models";
    fs::create_directories(models);
    const settings::ModelSpec& small = settings::MODEL_TABLE[0];
    const settings::ModelSpec& big = settings::MODEL_TABLE[1];
    sparse(models / small.file_name, small.size);
    sparse(models / (std::string(big.file_name) + ".part"), big.size / 2);
    std::ofstream(models / (std::string(big.file_name) + ".part.ok")) << big.size / 2;

    core::AppStateSetup setup;
    setup.paths.data_dir = folder;
    setup.paths.config_path = folder / "config.json";
    setup.paths.models_dir = models;
    core::AppState state(std::move(setup));
    {
        auto record = std::make_shared<core::DownloadRecord>();
        record->model = settings::model_config_from_spec(big);
        record->done = big.size / 2;
        record->total = big.size;
        record->sample_time = Clock::now() - std::chrono::seconds(10);
        state.download.value = record;
    }
    pet::PetApp app;
    app.platform = &desktop::linux_platform();

    // Every file the report stats or reads, per round.
    const std::vector<fs::path> files{models, models / small.file_name, models / big.file_name,
                                      models / (std::string(small.file_name) + ".part"),
                                      models / (std::string(big.file_name) + ".part"),
                                      models / (std::string(big.file_name) + ".part.ok")};

    std::size_t sink = 0;
    auto start = BenchClock::now();
    for (int i = 0; i < rounds; ++i) sink += commands::hardware_report_job(app, state).models.size();
    const double report = seconds_since(start) / rounds;

    start = BenchClock::now();
    for (int i = 0; i < rounds; ++i) {
        sink += read_file("/proc/meminfo").value_or("").size();
        for (const fs::path& file : files) {
            struct stat info {};
            sink += static_cast<std::size_t>(::stat(file.c_str(), &info));
        }
    }
    const double floor = seconds_since(start) / rounds;

    fmt::print("rounds: {}\n", rounds);
    fmt::print("report:            {:.1f} µs\n", report * 1e6);
    fmt::print("meminfo + stat:    {:.1f} µs\n", floor * 1e6);
    fmt::print("ratio:             {:.2f}\n", report / floor);
    fmt::print("share of the 1 s poll: {:.4f} %\n", report * 100);
    fs::remove_all(folder);
    return sink == 0 ? 1 : 0;
}
