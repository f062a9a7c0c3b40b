// The cost of drawing the fields of a form that asks viewers to draw them
// (/NeedAppearances), combined with a signed PDF through combine_into_pdf, in
// the engine's reader process as the program runs it: made forms large in one
// way each (a choice field's widgets, a list's options, a radio group's
// buttons). Prints, for each, the time, the reader's peak memory (VmHWM of the
// readers this program started during the case), the output's size and its
// bytes per widget, or the sentence the user reads when it is refused.
//
// BRIVO_BENCH_ENGINE names another engine folder (its library and reader), to
// measure an older engine in the same program. Arguments: the names of the
// cases to run (all by default).
#include "pdftools/combine.h"
#include "unit/pdftools/form_pdfs.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string engine_folder() {
    const char* other = std::getenv("BRIVO_BENCH_ENGINE");
    return other != nullptr && *other != '\0' ? other : BRIVO_RESOURCES_DIR;
}

// The readers this process started: its children named brivo-pdf-worker.
std::vector<int> reader_pids() {
    std::vector<int> pids;
    const int self = ::getpid();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line, command;
        int parent = 0;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:")) command = line.substr(5);
            if (line.starts_with("PPid:")) parent = std::atoi(line.c_str() + 5);
        }
        if (parent == self && command.find("brivo-pdf-work") != std::string::npos) pids.push_back(std::stoi(name));
    }
    return pids;
}

// VmHWM of `pid` in KiB, 0 once it is gone.
long peak_kib(int pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The largest peak of the readers started while it watches.
class ReaderWatch {
public:
    ReaderWatch() {
        for (int pid : reader_pids()) before_.insert(pid);
        thread_ = std::thread([this] {
            while (!done_) {
                for (int pid : reader_pids()) {
                    if (before_.count(pid) == 0) peak_ = std::max(peak_.load(), peak_kib(pid));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~ReaderWatch() { stop(); }
    long stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
        return peak_;
    }

private:
    std::set<int> before_;
    std::atomic<bool> done_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

struct Case {
    const char* name;
    std::size_t widgets;
    std::string (*make)();
};

const Case kCases[] = {
    {"dropdown-5000x400", 400, [] { return brivo::testing::choice_field_pdf(5000, 400, false); }},
    {"listbox-5000x400", 400, [] { return brivo::testing::choice_field_pdf(5000, 400, true); }},
    {"listbox-1000000", 1, [] { return brivo::testing::choice_field_pdf(1'000'000, 1, true); }},
    {"radio-10000", 10'000, [] { return brivo::testing::radio_group_pdf(10'000); }},
    {"radio-160000", 160'000, [] { return brivo::testing::radio_group_pdf(160'000); }},
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = fs::temp_directory_path() / fmt::format("brivo-form-costs-bench-{}", ::getpid());
    fs::create_directories(root);
    const fs::path signed_pdf = root / "firmato.pdf";
    std::ofstream(signed_pdf, std::ios::binary) << brivo::testing::signed_pdf();
    std::set<std::string> wanted;
    for (int k = 1; k < argc; ++k) wanted.insert(argv[k]);
    fmt::print("engine: {}\n", engine_folder());
    fmt::print("{:<20} {:>10} {:>9} {:>12} {:>13} {:>12}  {}\n", "case", "input KiB", "time s", "reader MiB",
               "output KiB", "B/widget", "outcome");
    for (const Case& c : kCases) {
        if (!wanted.empty() && wanted.count(c.name) == 0) continue;
        const fs::path form = root / fmt::format("{}.pdf", c.name);
        std::ofstream(form, std::ios::binary) << c.make();
        ReaderWatch watch;
        const auto start = Clock::now();
        auto made = brivo::pdftools::combine_into_pdf({form.string(), signed_pdf.string()}, engine_folder());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long peak = watch.stop();
        const double input_kib = static_cast<double>(fs::file_size(form)) / 1024.0;
        if (made && made->skipped.empty()) {
            fmt::print("{:<20} {:>10.0f} {:>9.2f} {:>12.1f} {:>13.0f} {:>12.0f}  combined\n", c.name, input_kib,
                       seconds, peak / 1024.0, made->size / 1024.0,
                       static_cast<double>(made->size) / static_cast<double>(c.widgets));
        } else {
            const std::string why = made ? fmt::format("{}: {}", made->skipped[0].name, made->skipped[0].reason)
                                         : brivo::pdftools::pdf_error_text(made.error());
            fmt::print("{:<20} {:>10.0f} {:>9.2f} {:>12.1f} {:>13} {:>12}  {}\n", c.name, input_kib, seconds,
                       peak / 1024.0, "-", "-", why);
        }
        if (made) fs::remove(made->path);
        fs::remove(form);
    }
    fs::remove_all(root);
    return 0;
}
