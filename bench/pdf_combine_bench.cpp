// Combining 10, 50 and 200 generated PDFs (ten pages each, every other one with
// picture pages) with combine_into_pdf and with `qpdf --empty --pages f1 ... fN --
// out.pdf`, alternating, warm cache, median of five. Prints the ratio (goal: at
// most 1.5 at 200), the share of the time spent flushing the file to disk, and
// the peak memory of this process.
#include "common/fileops.h"
#include "fixtures/pdf_fixtures.h"
#include "pdftools/combine.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string source_pdf(int index) {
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

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / fmt::format("brivo-combine-bench-{}", ::getpid());
    fs::create_directories(root);
    std::vector<std::string> all;
    for (int i = 0; i < 200; ++i) {
        const fs::path path = root / "in" / fmt::format("f{:03}.pdf", i);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << source_pdf(i);
        all.push_back(path.string());
    }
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
                auto made = brivo::pdftools::combine_into_pdf(inputs, BRIVO_RESOURCES_DIR);
                mine = seconds_since(start);
                if (!made) {
                    fmt::print("combine failed: {}\n", brivo::pdftools::pdf_error_log_form(made.error()));
                    return 1;
                }
                fs::remove(made->path);
            }
            std::string command = "qpdf --empty --pages";
            for (const auto& in : inputs) command += " " + in;
            command += " -- " + (root / "qpdf-out.pdf").string();
            const auto start = Clock::now();
            if (std::system(command.c_str()) != 0) return 1;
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
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    fmt::print("peak memory of this process: {:.1f} MiB\n", usage.ru_maxrss / 1024.0);
    fs::remove_all(root);
    return 0;
}
