/*
 * Gives the PDF tests outside witnesses and small fixtures. Most checks go through run_command,
 * which starts programs such as pdftotext, pdfinfo and qpdf in a shell and returns their text and
 * exit status; the helpers built on it pick out a page's text, size or pixels, or judge a whole
 * file. Other functions build test PDFs and images. Processor time is read from Linux's /proc
 * instead, for child processes both finished and still running.
 */
#include "pdf_tools_support.h"

#include "fixtures/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <sys/wait.h>

namespace brivo::testing {

// Without the environment variable the folder is looked for under the current directory, so the
// tests then depend on where they are started.
std::filesystem::path engine_folder() {
    const char* binary = std::getenv("BRIVO_BINARY_DIR");
    return std::filesystem::path(binary != nullptr ? binary : ".") / "resources";
}

namespace {

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// Only runs of spaces shrink to one; line breaks stay. pdfinfo pads its columns, so "Pages:    2"
// becomes "Pages: 2" and can be searched for exactly.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return out;
}

CommandOutput run_command(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) line += shell_quote(arg) + " ";
    // Error messages join the normal output, so a failed check can print the reason.
    line += "2>&1";
    CommandOutput result;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not an exit code, so it has to be unpacked; -1 stands for an
    // end that was not a normal exit.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Pages count from one. The same number as first and last limits the output to that page, and "-"
// sends it to standard output.
std::string page_text(const std::filesystem::path& pdf, int page) {
    return run_command({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"}).out;
}

std::string rendered_page(const std::filesystem::path& pdf, int page, const std::filesystem::path& scratch) {
    const auto out = scratch / "rendered";
    // With -singlefile the result is "rendered.ppm" with no page number added, so its name is
    // known beforehand. A second call with the same scratch folder overwrites it, which is why the
    // bytes are returned rather than the path.
    const auto made = run_command({"pdftoppm", "-r", "50", "-f", std::to_string(page), "-l", std::to_string(page),
                                   "-singlefile", pdf.string(), out.string()});
    EXPECT_EQ(made.status, 0) << made.out;
    std::ifstream in(out.string() + ".ppm", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t bytes_apart(const std::string& a, const std::string& b) {
    // Images of different sizes cannot be compared byte by byte, so they count as wholly
    // different: "abc" and "abcd" give 4, while "abc" and "abd" give 1.
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t apart = 0;
    for (std::size_t at = 0; at < a.size(); ++at) apart += a[at] != b[at];
    return apart;
}

std::string page_size(const std::filesystem::path& pdf, int page) {
    const auto info =
        run_command({"pdfinfo", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string()}).out;
    const auto at = info.find("size:");
    if (at == std::string::npos) return {};
    // Skips the five characters of "size:" and the padding, then stops before " pts", so "size:
    // 595 x 842 pts (A4)" gives "595 x 842".
    const auto start = info.find_first_not_of(' ', at + 5);
    const auto end = info.find(" pts", start);
    return info.substr(start, end - start);
}

void expect_sound_pdf(const std::filesystem::path& pdf, std::size_t pages, const std::vector<std::string>& markers) {
    const auto check = run_command({"qpdf", "--check", pdf.string()});
    EXPECT_EQ(check.status, 0) << check.out;
    // Warnings are looked for in the text as well, so a sound file here is one that qpdf reads
    // without any complaint.
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
    const std::string info = squeezed(run_command({"pdfinfo", pdf.string()}).out);
    EXPECT_NE(info.find("PDF version: 1.7\n"), std::string::npos) << info;
    // The line break belongs to the search: without it, "Pages: 2" would also match a file of 20
    // pages.
    EXPECT_NE(info.find("Pages: " + std::to_string(pages) + "\n"), std::string::npos) << info;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        // Markers go by position, the first for page 1; an empty one leaves its page unchecked
        // without shifting the rest.
        if (markers[k].empty()) continue;
        EXPECT_NE(page_text(pdf, static_cast<int>(k + 1)).find(markers[k]), std::string::npos)
            << "page " << k + 1 << " should show " << markers[k];
    }
}

namespace {

// Fields 14 to 17 of /proc/<pid>/stat (utime, stime, cutime, cstime), in
// clock ticks; the process's name, field 2, in `name`.
std::array<long long, 4> times_of(const std::string& stat_path, std::string& name) {
    std::ifstream in(stat_path);
    std::string line;
    std::getline(in, line);
    // The process name stands in parentheses and may itself hold spaces or parentheses, so it ends
    // at the last ")" of the line, and fields can be counted only from there.
    const auto open = line.find('('), close = line.rfind(')');
    // A process that has already gone gives an empty line; the result is then four zeros and
    // `name` is left as it was.
    if (open == std::string::npos || close == std::string::npos) return {};
    name = line.substr(open + 1, close - open - 1);
    // Skips ") ", so the first word read is field 3. Fields 14 to 17 then land in places 0 to 3.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    std::array<long long, 4> times{};
    for (int k = 3; k <= 17 && rest >> field; ++k) {
        if (k >= 14) times[static_cast<std::size_t>(k - 14)] = std::stoll(field);
    }
    return times;
}

}  // namespace

// A running total in seconds, so the cost of one piece of work is the difference between two
// calls.
double readers_processor_seconds() {
    std::string name;
    const auto own = times_of("/proc/self/stat", name);
    // The time of children already ended and waited for, whatever program they ran. Those still
    // running are not in it and are added below, so no child is counted twice.
    long long ticks = own[2] + own[3];
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Only the folders in /proc with an all-digit name are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line, parent;
        while (std::getline(status, line)) {
            if (line.starts_with("PPid:")) parent = line.substr(line.find_first_not_of(" \t", 5));
        }
        // A process that ends during the walk has no readable status, so its parent stays empty
        // and it is passed over.
        if (parent != self) continue;
        const auto times = times_of((entry.path() / "stat").string(), name);
        // Linux keeps at most 15 characters of a process name, so the beginning is compared. If
        // the stat file has vanished, `name` may be that of an earlier process, but the times are
        // zero and add nothing.
        if (name.starts_with("brivo-pdf-work")) ticks += times[0] + times[1];
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string numbered_pdf(int pages, const std::string& prefix) {
    std::vector<fixtures::TextPage> list;
    // Each page carries its own number, so tests can tell from the text which pages were copied
    // and in what order. 595 by 842 points is A4.
    for (int k = 1; k <= pages; ++k) list.push_back(fixtures::TextPage{595, 842, {prefix + " " + std::to_string(k)}, 0});
    return fixtures::text_pdf(list);
}

void four_colour_image(const std::filesystem::path& out, std::uint32_t width, std::uint32_t height,
                       const std::string& orientation) {
    // Each quarter is half the size rounded down, so an odd width or height comes out one pixel
    // smaller: 5 gives 4. Red and lime are on top, blue and yellow below, which makes any turn or
    // mirroring visible.
    const std::string w = std::to_string(width / 2), h = std::to_string(height / 2);
    std::vector<std::string> args{"convert", "(", "-size", w + "x" + h, "xc:red", "-size", w + "x" + h, "xc:lime",
                                  "+append", ")", "(", "-size", w + "x" + h, "xc:blue", "-size", w + "x" + h,
                                  "xc:yellow", "+append", ")", "-append"};
    // This only sets the orientation tag and does not move the pixels, so a reader has to apply
    // the tag itself to show the image upright.
    if (!orientation.empty()) {
        args.push_back("-orient");
        args.push_back(orientation);
    }
    args.push_back(out.string());
    const auto made = run_command(args);
    ASSERT_EQ(made.status, 0) << made.out;
}

void png_header_only(const std::filesystem::path& out, std::uint32_t width, std::uint32_t height) {
    // Width and height are written with the highest byte first, as PNG requires: 300 becomes 0, 0,
    // 1, 44. The file ends after the header, so it can declare a huge image in a few bytes, with
    // no pixels to decode.
    const unsigned char head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  static_cast<unsigned char>(width >> 24), static_cast<unsigned char>(width >> 16),
                                  static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
                                  static_cast<unsigned char>(height >> 24), static_cast<unsigned char>(height >> 16),
                                  static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height), 8, 2,
                                  0, 0, 0, 0, 0, 0, 0};
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(head), sizeof head);
}

}  // namespace brivo::testing
