// The chat's file scan against find and grep on the same generated tree: 100,000
// files in about 5,000 folders, 400 small .txt/.md among them, warm cache.
//  - a name search against `find ROOT -type f -iname '*word*'`;
//  - a contents search (no name matches, content_max_files 500, so every text
//    file is read) against `find … \( -name '*.txt' -o -name '*.md' \) -print0 |
//    xargs -0 grep -l -i word`.
// Prints the medians of five runs and the ratios (ours / theirs). Usage:
//   bench_file_scan [folder for the tree]
#include "search/files/scan_files.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brivo;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int kFolders = 5000;
constexpr int kFiles = 100000;
constexpr int kTextFiles = 400;
constexpr int kRuns = 5;

const char* kWords[] = {"relazione", "foto", "scansione", "copia", "bozza", "lettera", "verbale", "report",
                        "nota", "tabella", "progetto", "budget", "ricevuta", "modulo", "elenco", "archivio"};

template <typename F>
double timed(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

template <typename F>
double median_of_runs(F&& work) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) times.push_back(timed(work));
    std::ranges::sort(times);
    return times[kRuns / 2];
}

void run_or_die(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "failed: {}\n", command);
        std::exit(1);
    }
}

// Folders nested up to four levels; 60 names hold "fattura", 20 texts hold "preventivo".
void make_tree(const fs::path& root) {
    std::mt19937 random(214);
    std::vector<fs::path> folders{root};
    for (int i = 1; i < kFolders; ++i) {
        const fs::path& parent = folders[random() % std::min<std::size_t>(folders.size(), 400)];
        folders.push_back(parent / fmt::format("{} {}", kWords[random() % std::size(kWords)], i));
        fs::create_directories(folders.back());
    }
    for (int i = 0; i < kFiles; ++i) {
        const fs::path& folder = folders[i % kFolders];
        std::string name = fmt::format("{} {} {}", kWords[random() % std::size(kWords)],
                                       kWords[random() % std::size(kWords)], i);
        if (i % 1600 == 7 && i / 1600 < 60) name += " fattura";
        if (i < kTextFiles) {
            std::ofstream out(folder / (name + (i % 2 ? ".md" : ".txt")));
            for (int line = 0; line < 30; ++line)
                out << kWords[random() % std::size(kWords)] << " riga " << line << " del documento "
                    << (i % 20 == 3 && line == 17 ? "con il preventivo richiesto" : "senza nulla") << "\n";
        } else {
            std::ofstream(folder / (name + (i % 3 ? ".jpg" : ".xlsx"))) << "x";
        }
    }
}

search::ScanOutcome scan(const fs::path& root, const std::string& word) {
    search::ScanRequest request;
    request.roots = {root};
    request.words = {word};
    request.limits.time_limit = 60;
    request.limits.max_files = 200000;
    request.limits.max_depth = 20;
    request.limits.max_results = 100;
    request.limits.content_max_files = 500;
    request.cancel = std::make_shared<std::atomic<bool>>(false);
    return search::scan_files(request);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brivo-bench-file-scan";
    const fs::path root = base / "albero";
    fs::remove_all(base);
    fs::create_directories(root);
    fmt::print("tree: {} files in {} folders ({} text files) under {}\n", kFiles, kFolders, kTextFiles, root.string());
    make_tree(root);

    const std::string find_names = fmt::format("find '{}' -type f -iname '*fattura*' > /dev/null", root.string());
    const std::string grep_texts = fmt::format(
        "find '{}' -type f \\( -name '*.txt' -o -name '*.md' \\) -print0 | xargs -0 grep -l -i preventivo > /dev/null",
        root.string());
    // Warm the cache once, and check both searches find what the tree holds.
    run_or_die(find_names);
    run_or_die(grep_texts);
    const auto names = scan(root, "fattura");
    const auto texts = scan(root, "preventivo");
    fmt::print("name search: {} found, {} files seen; contents search: {} found, {} read, stop {}\n",
               names.results.size(), names.files_seen, texts.results.size(), texts.files_read,
               search::stop_log_text(texts.stop));

    const double ours_names = median_of_runs([&] { scan(root, "fattura"); });
    const double find_time = median_of_runs([&] { run_or_die(find_names); });
    const double ours_texts = median_of_runs([&] { scan(root, "preventivo"); });
    const double grep_time = median_of_runs([&] { run_or_die(grep_texts); });
    fmt::print("name search:     ours {:.3f} s, find {:.3f} s, ratio {:.2f} (goal <= 2)\n", ours_names, find_time,
               ours_names / find_time);
    fmt::print("contents search: ours {:.3f} s, find+grep {:.3f} s, ratio {:.2f} (goal <= 3)\n", ours_texts, grep_time,
               ours_texts / grep_time);
    fs::remove_all(base);
    return 0;
}
