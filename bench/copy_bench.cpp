// The verified copy's cost against what a careful user would do by hand on the
// same files in the same run: `cp --reflink=never`, `sha256sum` of the copies and
// `sync -f` of the destination. Measured: copy_batch of a few large files and of
// a few hundred small ones (goal for large files: a ratio of at most 1.2; for
// small files the ratio and the share spent in fsync, which copy_batch pays per
// file and the baseline once), a move undo of the large files against the same
// baseline, sha256_file_hex against sha256sum, and the peak memory growth
// during a 1 GiB copy.
//
// Usage: bench_copy [folder] (default: the temporary folder; it needs about
// 3.5 GiB free). Build it in a Release tree for meaningful figures.
#include "common/fileops.h"
#include "desktop/linux/linux_platform.h"
#include "organizer/file_digest.h"
#include "organizer/undo_on_disk.h"
#include "organizer/verified_copy.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace brivo;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

constexpr int kRounds = 3;  // best of

double seconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

void write_file(const fs::path& path, std::size_t size, unsigned seed) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    std::uint64_t state = seed * 2654435761u + 1;
    for (char& c : block) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(state >> 56);
    }
    for (std::size_t written = 0; written < size;) {
        const std::size_t n = std::min(block.size(), size - written);
        out.write(block.data(), static_cast<std::streamsize>(n));
        block[written % block.size()] ^= 0x5a;  // no two blocks alike
        written += n;
    }
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "fallito: {}\n", command);
        std::exit(1);
    }
}

// cp + sha256sum of the copies + sync -f of the destination.
double baseline_seconds(const std::vector<fs::path>& files, const fs::path& destination) {
    fs::remove_all(destination);
    fs::create_directories(destination);
    std::string cp = "cp --reflink=never";
    for (const fs::path& file : files) cp += " " + quoted(file);
    cp += " " + quoted(destination);
    const auto start = BenchClock::now();
    run(cp);
    run("cd " + quoted(destination) + " && find . -type f -print0 | xargs -0 sha256sum > /dev/null");
    run("sync -f " + quoted(destination));
    return seconds_since(start);
}

std::vector<organizer::CopyRequest> requests_for(const std::vector<fs::path>& files) {
    std::vector<organizer::CopyRequest> requests;
    for (const fs::path& file : files) requests.push_back({file, file.filename().string()});
    return requests;
}

double copy_seconds(const std::vector<fs::path>& files, const fs::path& destination, organizer::CopyOutcome* outcome = nullptr) {
    fs::remove_all(destination);
    const auto start = BenchClock::now();
    organizer::CopyOutcome result = copy_batch(desktop::linux_platform(), requests_for(files), destination);
    const double seconds = seconds_since(start);
    if (result.copied.size() != files.size()) {
        fmt::print(stderr, "copia incompleta: {}\n", result.failed.empty() ? "" : result.failed.front().reason);
        std::exit(1);
    }
    if (outcome) *outcome = std::move(result);
    return seconds;
}

// The share of a copy spent inside fsync, timed through the file seam's hook.
double fsync_share(const std::vector<fs::path>& files, const fs::path& destination) {
    fs::remove_all(destination);
    double in_fsync = 0;
    BenchClock::time_point fsync_start{};
    bool in_call = false;
    fileops::Faults faults{.before_call = [&](const fileops::Call& call) {
        const auto now = BenchClock::now();
        if (in_call) in_fsync += std::chrono::duration<double>(now - fsync_start).count();
        in_call = call.op == fileops::Op::Fsync;
        fsync_start = now;
    }};
    const auto start = BenchClock::now();
    {
        fileops::ScopedFaults timed(faults);
        organizer::copy_batch(desktop::linux_platform(), requests_for(files), destination);
    }
    return in_fsync / seconds_since(start);
}

template <typename F>
double best_of(F&& measure) {
    double best = 1e300;
    for (int i = 0; i < kRounds; ++i) best = std::min(best, measure());
    return best;
}

std::uint64_t peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    return 0;
}

void compare(const char* what, const std::vector<fs::path>& files, const fs::path& work) {
    const double ours = best_of([&] { return copy_seconds(files, work / "ours"); });
    const double base = best_of([&] { return baseline_seconds(files, work / "base"); });
    fmt::print("{}: copy_batch {:.3f} s, cp + sha256sum + sync {:.3f} s, ratio {:.2f}\n", what, ours, base, ours / base);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path work = root / ("brivo-copy-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "in-large");
    fs::create_directories(work / "in-small");

    std::vector<fs::path> large, small;
    for (unsigned i = 0; i < 3; ++i) {
        large.push_back(work / "in-large" / fmt::format("grande-{}.bin", i));
        write_file(large.back(), 256u << 20, i);
    }
    for (unsigned i = 0; i < 300; ++i) {
        small.push_back(work / "in-small" / fmt::format("piccolo-{:03}.pdf", i));
        write_file(small.back(), 16384 + i * 97, 100 + i);
    }
    run("cat " + quoted(work / "in-large") + "/* " + quoted(work / "in-small") + "/* > /dev/null");  // warm

    fmt::print("file system of {}: {}\n", root.string(),
               desktop::linux_platform().filesystem_type(root).value_or("?"));
    compare("3 large files (3 x 256 MiB)", large, work);
    fmt::print("  goal: ratio at most 1.20\n");
    compare("300 small files (16-45 KiB)", small, work);
    fmt::print("  share of copy_batch spent in fsync: {:.0f}%\n", 100 * fsync_share(small, work / "ours"));

    // Move undo of the large files: put back into their folder, the copies deleted.
    const double undo = best_of([&] {
        organizer::CopyOutcome copied;
        copy_seconds(large, work / "ours", &copied);
        for (const fs::path& file : large) fs::rename(file, work / (file.filename().string() + ".kept"));
        organizer::UndoRequest request;
        request.destination = work / "ours";
        request.move = true;
        request.portable = true;
        std::int64_t id = 1;
        for (const organizer::CopiedFile& file : copied.files)
            request.files.push_back({id++, file.source, work / "ours" / file.name, file.name, file.sha256, file.size});
        const auto start = BenchClock::now();
        const organizer::RestoreOutcome outcome = restore_files(desktop::linux_platform(), request);
        const double seconds = seconds_since(start);
        if (outcome.restored.size() != large.size()) {
            fmt::print(stderr, "undo incompleto\n");
            std::exit(1);
        }
        for (const fs::path& file : large) fs::remove(work / (file.filename().string() + ".kept"));
        return seconds;
    });
    const double undo_base = best_of([&] { return baseline_seconds(large, work / "base"); });
    fmt::print("move undo of the large files: restore_files {:.3f} s, baseline {:.3f} s, ratio {:.2f}\n", undo,
               undo_base, undo / undo_base);

    const double ours_hash = best_of([&] {
        const auto start = BenchClock::now();
        if (!organizer::sha256_file_hex(large[0])) std::exit(1);
        return seconds_since(start);
    });
    const double base_hash = best_of([&] {
        const auto start = BenchClock::now();
        run("sha256sum " + quoted(large[0]) + " > /dev/null");
        return seconds_since(start);
    });
    fmt::print("sha256_file_hex of 256 MiB: {:.3f} s, sha256sum {:.3f} s, ratio {:.2f}\n", ours_hash, base_hash,
               ours_hash / base_hash);

    fs::remove_all(work / "in-small");
    fs::remove_all(work / "ours");
    fs::remove_all(work / "base");
    const fs::path gib = work / "in-large" / "un-gibibyte.bin";
    write_file(gib, std::size_t{1} << 30, 7);
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak count
    const std::uint64_t before = peak_rss_kib();
    copy_seconds({gib}, work / "ours");
    const std::uint64_t after = peak_rss_kib();
    fmt::print("peak memory growth during a 1 GiB copy: {} KiB\n", after > before ? after - before : 0);

    fs::remove_all(work);
    return 0;
}
