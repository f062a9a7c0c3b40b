// Combining 10, 50 and 200 PDFs with combine_into_pdf, through the engine's
// reader process as the program runs it, and with `qpdf --empty --pages f1 ...
// fN -- out.pdf`, alternating, warm cache, median of five. Prints the ratio
// (goal: at most 1.5 at 200), the share of our time spent flushing the file to
// disk, and the peak memory of this process.
//
// Two sets of inputs:
//  - real PDFs: the repository's real files (tests/fixtures/realfiles) and
//    those of the folders named on the command line, each kept when qpdf
//    combines it and the engine opens it; the 200 inputs cycle through them,
//    each a copy under its own name;
//  - generated PDFs (ten pages each, every other one with picture pages), the
//    set earlier rounds measured.
// BRIVO_BENCH_ENGINE names another engine folder (its library and reader), to
// measure an older engine in the same program.
#include "common/fileops.h"
#include "fixtures/pdf_fixtures.h"
#include "pdftools/combine.h"
#include "pdftools/inspect.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMostInputs = 200;

std::string engine_folder() {
    const char* other = std::getenv("BRIVO_BENCH_ENGINE");
    return other != nullptr && *other != '\0' ? other : BRIVO_RESOURCES_DIR;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// qpdf's exit status: 0 done, 3 done with warnings (a damaged file it repaired).
bool qpdf_combines(const std::vector<std::string>& inputs, const fs::path& out) {
    std::string command = "qpdf --empty --pages";
    for (const auto& in : inputs) command += " " + quoted(in);
    command += " -- " + quoted(out.string()) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

std::string generated_pdf(int index) {
    using brivo::fixtures::TextPage;
    if (index % 2 == 1) {
        std::vector<brivo::fixtures::PicturePage> pages;
        for (int k = 0; k < 10; ++k) {
            brivo::fixtures::PicturePage page{595, 842, 200, 280, {}};
            page.rgb.assign(200 * 280 * 3, static_cast<char>((index * 31 + k * 17) & 0xFF));
            pages.push_back(std::move(page));
        }
        return brivo::fixtures::picture_pdf(pages);
    }
    std::vector<TextPage> pages;
    for (int k = 0; k < 10; ++k)
        pages.push_back(TextPage{595, 842, {fmt::format("documento {} pagina {}", index, k + 1), "testo di prova"}, 0});
    return brivo::fixtures::text_pdf(pages);
}

std::vector<std::string> generated_inputs(const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::string> all;
    for (int i = 0; i < static_cast<int>(kMostInputs); ++i) {
        const fs::path path = folder / fmt::format("f{:03}.pdf", i);
        std::ofstream(path, std::ios::binary) << generated_pdf(i);
        all.push_back(path.string());
    }
    return all;
}

// The real PDFs of `folders` that qpdf combines and the engine opens, copied
// in turn under names of their own until there are kMostInputs.
std::vector<std::string> real_inputs(const std::vector<fs::path>& folders, const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& from : folders) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(from, error)) {
            std::string extension = entry.path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
            if (entry.is_regular_file() && extension == ".pdf") found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    fs::create_directories(folder);
    std::vector<fs::path> usable;
    std::uintmax_t bytes = 0;
    int pages = 0;
    for (const auto& path : found) {
        if (!qpdf_combines({path.string()}, folder / "check.pdf")) continue;
        const auto inspected = brivo::pdftools::inspect_pdf_inputs({path.string()}, engine_folder());
        if (inspected.at(0).problem || !inspected[0].pages || *inspected[0].pages <= 0) continue;
        usable.push_back(path);
        bytes += fs::file_size(path);
        pages += *inspected[0].pages;
    }
    fs::remove(folder / "check.pdf");
    fmt::print("real PDFs: {} usable of {} found ({} pages, {:.1f} KiB in all)\n", usable.size(), found.size(), pages,
               bytes / 1024.0);
    std::vector<std::string> all;
    if (usable.empty()) return all;
    for (std::size_t i = 0; i < kMostInputs; ++i) {
        const fs::path& from = usable[i % usable.size()];
        const fs::path to = folder / fmt::format("{:03}-{}", i, from.filename().string());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        all.push_back(to.string());
    }
    return all;
}

// The table's rows for one set of inputs; false when a combination failed.
bool measure(const std::vector<std::string>& all, const fs::path& root) {
    fmt::print("{:>6} {:>12} {:>12} {:>8} {:>12}\n", "files", "brivo s", "qpdf s", "ratio", "flush share");
    for (std::size_t count : {10u, 50u, 200u}) {
        const std::vector<std::string> inputs(all.begin(), all.begin() + static_cast<long>(count));
        std::vector<double> ours, theirs, flush_shares;
        for (int round = 0; round < 6; ++round) {  // the first round only warms the cache
            // Ours: the time between the start of the flush and the link that follows it.
            Clock::time_point flush_start{};
            double flush = 0;
            brivo::fileops::Faults faults;
            faults.before_call = [&](const brivo::fileops::Call& call) {
                if (call.op == brivo::fileops::Op::Fsync && flush_start == Clock::time_point{}) flush_start = Clock::now();
                if (call.op == brivo::fileops::Op::Link && flush_start != Clock::time_point{})
                    flush = std::chrono::duration<double>(Clock::now() - flush_start).count();
            };
            double mine = 0;
            {
                brivo::fileops::ScopedFaults guard(faults);
                const auto start = Clock::now();
                auto made = brivo::pdftools::combine_into_pdf(inputs, engine_folder());
                mine = seconds_since(start);
                if (!made) {
                    fmt::print("combine failed: {}\n", brivo::pdftools::pdf_error_log_form(made.error()));
                    return false;
                }
                if (!made->skipped.empty()) {
                    fmt::print("combine left out {} inputs, the first {}: {}\n", made->skipped.size(),
                               made->skipped[0].name, made->skipped[0].reason);
                    return false;
                }
                fs::remove(made->path);
            }
            const auto start = Clock::now();
            if (!qpdf_combines(inputs, root / "qpdf-out.pdf")) {
                fmt::print("qpdf failed\n");
                return false;
            }
            const double other = seconds_since(start);
            fs::remove(root / "qpdf-out.pdf");
            if (round == 0) continue;
            ours.push_back(mine);
            theirs.push_back(other);
            flush_shares.push_back(flush / mine);
        }
        fmt::print("{:>6} {:>12.3f} {:>12.3f} {:>8.2f} {:>11.1f}%\n", count, median(ours), median(theirs),
                   median(ours) / median(theirs), 100 * median(flush_shares));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = fs::temp_directory_path() / fmt::format("brivo-combine-bench-{}", ::getpid());
    fs::create_directories(root);
    std::vector<fs::path> folders{fs::path(BRIVO_SOURCE_DIR) / "tests" / "fixtures" / "realfiles"};
    for (int k = 1; k < argc; ++k) folders.emplace_back(argv[k]);
    fmt::print("engine: {}\n", engine_folder());
    bool ok = true;
    const std::vector<std::string> real = real_inputs(folders, root / "real");
    if (real.empty()) {
        fmt::print("no usable real PDF\n");
        ok = false;
    } else {
        ok = measure(real, root);
    }
    fmt::print("generated PDFs (ten pages each, every other one of pictures):\n");
    ok = measure(generated_inputs(root / "generated"), root) && ok;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    fmt::print("peak memory of this process: {:.1f} MiB\n", usage.ru_maxrss / 1024.0);
    fs::remove_all(root);
    return ok ? 0 : 1;
}
