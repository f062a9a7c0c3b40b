// The hostile corpus through every reader: text extraction, the recognition's
// page render, inspection, combining, page extraction and the chat's picture
// reader. Each reading gives its answer within its limit, no reader process
// ends any other way than stopped at a limit (a crash or a sanitizer's report
// would), and the engine reads a normal PDF right after.
#include "chat/attach/attach.h"
#include "chat/picture/picture.h"
#include "extract/extract.h"
#include "extract/ocr_pdf.h"
#include "extract/picture_check.h"
#include "fixtures/pdf_fixtures.h"
#include "hostile/hostile_documents.h"
#include "hostile/hostile_pictures.h"
#include "unit/extract/docx_builder.h"
#include "pdftools/combine.h"
#include "pdftools/inspect.h"
#include "pdftools/page_extraction.h"
#include "pdftools/pdf_error.h"
#include "support/log_recorder.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "unit/extract/pdf_readers.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

namespace brivo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::TempDir;

constexpr std::size_t kChars = 6000;
// Each limit is 60 s; the answer comes a little after it, on a busy machine.
constexpr auto kAnswerTime = std::chrono::seconds(90);

fs::path engine_folder() {
    const char* binary = std::getenv("BRIVO_BINARY_DIR");
    return fs::path(binary != nullptr ? binary : ".") / "resources";
}

std::string extracted(const fs::path& path) {
    auto read = extract::extract_text(path, kChars, 2, engine_folder());
    if (!read) return "<" + extract::display_extract_error(read.error()) + ">";
    return read->text;
}

// Every page's text (up to 30) and how many were read.
std::string all_pages(const fs::path& path) {
    auto read = extract::extract_text(path, kChars, 30, engine_folder());
    if (!read) return "<" + extract::display_extract_error(read.error()) + ">";
    return read->text + " (" + std::to_string(read->pages) + ")";
}

std::string recognised(const fs::path& path) {
    auto read = extract::ocr_pdf_pages(path, engine_folder(), {UiLanguage::Italian}, kChars, 2);
    if (!read) return "<" + ocr::display_ocr_error(read.error()) + ">";
    return "pages " + std::to_string(read->pages);
}

std::string inspected(const fs::path& path) {
    auto files = pdftools::inspect_pdf_inputs({path.string()}, engine_folder());
    if (files.at(0).problem) return "<" + *files[0].problem + ">";
    return "pages " + std::to_string(files[0].pages.value_or(-1));
}

// The input combined after a normal PDF: what was left out, with why.
std::string combined(const fs::path& path, const fs::path& normal) {
    auto made = pdftools::combine_into_pdf({normal.string(), path.string(), normal.string()}, engine_folder());
    if (!made) return "<" + pdftools::pdf_error_text(made.error()) + ">";
    fs::remove(made->path);
    std::string out = "pages " + std::to_string(made->pages);
    for (const auto& issue : made->skipped) out += "; " + issue.name + ": " + issue.reason;
    return out;
}

std::string pages_extracted(const fs::path& path) {
    auto made = pdftools::extract_pdf_pages(path.string(), "1", engine_folder());
    if (!made) return "<" + pdftools::pdf_error_text(made.error()) + ">";
    fs::remove(made->path);
    return "pages " + std::to_string(made->pages);
}

// Page `number` extracted into a PDF of its own, and that PDF's text.
std::function<std::string(const fs::path&)> page_read(const std::string& number) {
    return [number](const fs::path& path) {
        auto made = pdftools::extract_pdf_pages(path.string(), number, engine_folder());
        if (!made) return "<" + pdftools::pdf_error_text(made.error()) + ">";
        const std::string text = extracted(made->path);
        fs::remove(made->path);
        return text + " (" + std::to_string(made->pages) + ")";
    };
}

std::string picture(const fs::path& path) {
    auto read = chat::decode_picture(path);
    if (!read) {
        switch (read.error().kind) {
            case chat::PictureError::Kind::Decode: return "<decode>";
            case chat::PictureError::Kind::TooBig: return "<too big>";
            default: return "<other>";
        }
    }
    return std::to_string(read->width) + "x" + std::to_string(read->height);
}

// The picture checks alone, within the chat's pixel limit or a larger one (and
// the memory a progressive JPEG of that size holds).
std::string picture_checked(const fs::path& path, std::uint64_t max_pixels) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<open>";
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fs::file_size(path)));
    const bool read = ::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    const auto checked = path.extension() == ".png" ? extract::check_png_file(fd, max_pixels)
                                                    : extract::check_jpeg_complete(bytes, max_pixels);
    ::close(fd);
    if (!read) return "<read>";
    return checked ? "whole" : "<refused>";
}

// This process's resident memory in bytes: "VmRSS" now, "VmHWM" at its peak
// since reset_peak_memory().
std::uint64_t memory(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Whether `answer` is the engine's own failure (a missing or silent engine,
// which only installing again mends) as a reader tells it.
bool engines_failure(const std::string& answer) {
    return answer.starts_with("<errore pdfium") || answer.starts_with("<PDF: apertura non riuscita") ||
           answer == "<" + pdftools::pdf_error_text(pdftools::PdfError::pdfium("")) + ">";
}

struct Reading {
    std::string file;
    std::string reader;
    std::function<std::string(const fs::path&)> read;
    std::vector<std::string> answers;  // any of them
};

class HostileCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        ScopedUiLanguage italian(UiLanguage::Italian);
        normal_ = dir_.write("normale.pdf", hostile::normal_pdf("normale"));
    }

    void write(const std::string& name, const std::string& bytes) { dir_.write(name, bytes); }

    // Runs the readings three at a time, each timed, then checks the answers.
    void run(const std::vector<Reading>& readings) {
        testing::LogRecorder log;
        std::counting_semaphore<3> slots(3);
        std::vector<std::future<std::pair<std::string, Clock::duration>>> done;
        for (const Reading& reading : readings) {
            done.push_back(std::async(std::launch::async, [&, reading] {
                slots.acquire();
                ScopedUiLanguage italian(UiLanguage::Italian);
                const auto start = Clock::now();
                std::string answer = reading.read(dir_ / reading.file);
                const auto took = Clock::now() - start;
                slots.release();
                return std::pair{answer, took};
            }));
        }
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const auto [answer, took] = done[i].get();
            const Reading& r = readings[i];
            const std::string what = r.file + " by " + r.reader;
            EXPECT_LT(took, kAnswerTime) << what;
            // The engine is here: no file of the corpus is its failure.
            EXPECT_FALSE(engines_failure(answer)) << what << " answered " << answer;
            bool expected = false;
            for (const std::string& a : r.answers) expected = expected || answer == a;
            EXPECT_TRUE(expected) << what << " answered " << answer;
        }
        // A reader stopped at a limit is named so; one that ended on its own
        // (a crash, a sanitizer's report) would say how it ended.
        for (const std::string& line : log.messages(LogLevel::Warn, "brivo_lib::extract::pdf")) {
            EXPECT_EQ(line.find("il lettore"), std::string::npos) << line;
        }
        EXPECT_EQ(extracted(normal_), "normale");
    }

    // Runs the readings one at a time on this thread, each within `cpu` of the
    // thread's processor time (what the reading costs, however busy the machine
    // is; more under the sanitizer) and its peak of this process's resident memory less than `memory`
    // bytes above where it began.
    struct Bounds {
        std::chrono::nanoseconds cpu;
        std::uint64_t memory;
        // The processor time of the engine's reader processes counted too: a
        // PDF's structure is walked there.
        bool with_readers = false;
    };
    void run_alone(const std::vector<std::pair<Reading, Bounds>>& readings) {
        auto cpu_now = [] {
            timespec now{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        };
        auto ms = [](auto duration) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
        };
        for (const auto& [r, bounds] : readings) {
            ScopedUiLanguage italian(UiLanguage::Italian);
            const std::uint64_t before = memory("VmRSS");
            reset_peak_memory();
            const auto start = Clock::now();
            const auto readers_start = testing::pdf_readers_cpu();
            const auto cpu_start = cpu_now();
            const std::string answer = r.read(dir_ / r.file);
            auto cpu = cpu_now() - cpu_start;
            if (bounds.with_readers) cpu += testing::pdf_readers_cpu() - readers_start;
            const auto took = Clock::now() - start;
            const std::uint64_t growth = memory("VmHWM") - std::min(before, memory("VmHWM"));
            const std::string what = r.file + " by " + r.reader;
            EXPECT_FALSE(engines_failure(answer)) << what << " answered " << answer;
            EXPECT_LT(cpu, bounds.cpu * brivo::testing::kSanitizerSlowdown) << what;
            EXPECT_LT(growth, bounds.memory) << what << ": " << (growth >> 20) << " MiB";
            EXPECT_EQ(answer, r.answers.at(0)) << what;
            std::printf("%s: %s in %lld ms (%lld ms of processor), %llu MiB more\n", what.c_str(), answer.c_str(),
                        ms(took), ms(cpu), static_cast<unsigned long long>(growth >> 20));
        }
        EXPECT_EQ(extracted(normal_), "normale");
    }

    TempDir dir_;
    fs::path normal_;
};

const std::string kPdfDamaged = "<file danneggiato: il PDF non è leggibile>";
const std::string kDocxDamaged = "<file danneggiato: il DOCX è protetto o danneggiato>";
const std::string kOcrDamaged = "<PDF: il PDF non è leggibile>";

TEST_F(HostileCorpus, StructuresThatOverflowedTheStack) {
    for (int scale : {1, 10}) {
        write("albero" + std::to_string(scale) + ".pdf", hostile::deep_page_tree(30'000 * scale));
        write("catena" + std::to_string(scale) + ".pdf", hostile::reference_chain(70'000 * scale));
    }
    std::vector<Reading> readings;
    for (const char* scale : {"1", "10"}) {
        const std::string tree = std::string("albero") + scale + ".pdf";
        const std::string chain = std::string("catena") + scale + ".pdf";
        const std::string corrupt_tree = "<" + tree + ": non è un PDF leggibile.>";
        readings.push_back({tree, "extract_text", extracted, {kPdfDamaged}});
        readings.push_back({tree, "inspect", inspected, {corrupt_tree}});
        readings.push_back({tree, "combine", [&](const fs::path& p) { return combined(p, normal_); },
                            {"pages 2; " + tree + ": non è un PDF leggibile"}});
        readings.push_back({tree, "page extraction", pages_extracted, {corrupt_tree}});
        // Ten times the chain is 42 MB of objects: qpdf may take past the limit
        // to load it on a busy machine, and then the text counts as damaged and
        // the file as too large for the tools.
        readings.push_back({chain, "extract_text", extracted, {"catena", kPdfDamaged}});
        readings.push_back({chain, "inspect", inspected,
                            {"pages 1", "<" + chain + ": non è un PDF leggibile.>",
                             "<" + chain + ": è troppo grande da leggere.>"}});
        readings.push_back({chain, "combine", [&](const fs::path& p) { return combined(p, normal_); },
                            {"pages 2; " + chain + ": non è un PDF leggibile",
                             "pages 2; " + chain + ": è troppo grande da unire"}});
        readings.push_back({chain, "page extraction", pages_extracted,
                            {"<" + chain + ": non è un PDF leggibile.>",
                             "<" + chain + ": è troppo grande per estrarne le pagine.>"}});
    }
    run(readings);
}

TEST_F(HostileCorpus, PagesThatDrawForeverOrGrowWithoutEnd) {
    write("forme.pdf", hostile::nested_forms(9, 10));
    write("q1m.pdf", hostile::unmatched_saves(1'000'000));
    write("q10m.pdf", hostile::unmatched_saves(10'000'000));
    write("q100m.pdf", hostile::unmatched_saves(100'000'000));
    std::vector<Reading> readings = {
        {"forme.pdf", "extract_text", extracted, {kPdfDamaged}},
        {"forme.pdf", "OCR render", recognised, {kOcrDamaged}},
        {"forme.pdf", "inspect", inspected, {"pages 1"}},
        {"forme.pdf", "combine", [&](const fs::path& p) { return combined(p, normal_); }, {"pages 3"}},
        // Near the memory limit: read in full or stopped, either within it.
        {"q1m.pdf", "extract_text", extracted, {"salvataggi", kPdfDamaged}},
        {"q1m.pdf", "OCR render", recognised, {kOcrDamaged, "pages 1"}},
        {"q10m.pdf", "extract_text", extracted, {kPdfDamaged}},
        {"q100m.pdf", "extract_text", extracted, {kPdfDamaged}},
    };
    // Meanwhile other documents are read as usual: no reading waits for another.
    readings.push_back({"normale.pdf", "extract_text beside them", [&](const fs::path& p) {
                            std::this_thread::sleep_for(std::chrono::seconds(5));
                            const auto start = Clock::now();
                            std::string text = extracted(p);
                            return Clock::now() - start < std::chrono::seconds(20) ? text : "slow: " + text;
                        },
                        {"normale"}});
    run(readings);
}

TEST_F(HostileCorpus, PageTreesThatLieOrHoldNoPage) {
    write("conteggio.pdf", hostile::lying_page_count());
    write("tre-per-uno.pdf", hostile::pages_under_count({"uno", "due", "tre"}, 1));
    write("illeggibile.pdf", hostile::unloadable_first_page());
    // Every page the tree holds is read, whatever /Count says.
    run({
        {"conteggio.pdf", "extract_text", extracted, {"leggibile"}},
        {"conteggio.pdf", "inspect", inspected, {"pages 1"}},
        {"tre-per-uno.pdf", "extract_text", all_pages, {"uno\ndue\ntre (3)"}},
        {"tre-per-uno.pdf", "inspect", inspected, {"pages 3"}},
        {"tre-per-uno.pdf", "combine", [&](const fs::path& p) { return combined(p, normal_); }, {"pages 5"}},
        {"tre-per-uno.pdf", "OCR render", recognised, {"pages 2"}},
        {"illeggibile.pdf", "extract_text", extracted, {kPdfDamaged}},
        {"illeggibile.pdf", "OCR render", recognised, {kOcrDamaged}},
    });
}

// ---- Page counts that understate the tree --------------------------------
// Every page the tree holds is read without a copy of the file, by every
// reader; combining and extracting copy pages without needing the count.
TEST_F(HostileCorpus, PageCountsThatUnderstateTheTree) {
    const std::vector<std::string> words{"uno", "due", "tre"};
    // 17 KB: an unused array of 8 M integers in an object stream of its own.
    write("tre-in-17kb.pdf", fixtures::counted_pdf({.words = words, .count = 1, .xref_stream = true,
                                                     .unused_integers = 8'000'000}));
    write("tre-flusso.pdf", fixtures::counted_pdf({.words = words, .count = 1, .xref_stream = true}));
    write("tre-danneggiato.pdf", fixtures::counted_pdf({.words = words, .count = 1, .shifted_offsets = true}));
    write("tre-nul.pdf", fixtures::counted_pdf({.words = words, .count = 1}) + std::string(5000, '\0'));
    write("tre-testo.pdf",
          fixtures::counted_pdf({.words = words, .count = 1, .xref_stream = true}) + fixtures::text_after_eof(1800));
    write("tre-cifrato.pdf", fixtures::password_protected(fixtures::counted_pdf({.words = words, .count = 1}), ""));
    write("tre-accorciato.pdf", fixtures::counted_pdf_with_pages_inside(words, 1));
    auto in_combine = [&](const fs::path& p) { return combined(p, normal_); };
    // Shortened to its first 4 KiB once the first two pages were read: the
    // document is damaged, and its reader ends no other way than at a limit.
    auto shortened_while_read = [](const fs::path& p) {
        int pages_begun = 0;
        auto read = extract::extract_text(p, kChars, 30, engine_folder(), [&] {
            if (++pages_begun == 3) fs::resize_file(p, 4096);
            return false;
        });
        if (!read) return "<" + extract::display_extract_error(read.error()) + ">";
        return read->text + " (" + std::to_string(read->pages) + ")";
    };
    run({
        {"tre-in-17kb.pdf", "extract_text", all_pages, {"uno\ndue\ntre (3)"}},
        {"tre-in-17kb.pdf", "inspect", inspected, {"pages 3"}},
        {"tre-in-17kb.pdf", "combine", in_combine, {"pages 5"}},
        {"tre-in-17kb.pdf", "page extraction", page_read("3"), {"tre (1)"}},
        {"tre-in-17kb.pdf", "OCR render", recognised, {"pages 2"}},
        {"tre-flusso.pdf", "extract_text", all_pages, {"uno\ndue\ntre (3)"}},
        {"tre-danneggiato.pdf", "extract_text", all_pages, {"uno\ndue\ntre (3)"}},
        {"tre-nul.pdf", "extract_text", all_pages, {"uno\ndue\ntre (3)"}},
        {"tre-testo.pdf", "extract_text", all_pages, {"uno\ndue\ntre (3)"}},
        {"tre-cifrato.pdf", "extract_text", all_pages, {"uno\ndue\ntre (3)"}},
        {"tre-accorciato.pdf", "extract_text", shortened_while_read, {kPdfDamaged}},
    });
}
// ---- end of page counts that understate the tree ----------------------------

// ---- Page trees that loop or list a page twice -----------------------------
// Read by every reader as viewers read them: each page once each time the
// tree lists it, in the tree's order, a loop cut where it closes. A tree whose
// branches, listed twice over and over, would list more pages than the file
// has objects is damaged, and found so at a cost of the file's size.
TEST_F(HostileCorpus, PageTreesThatLoopOrListAPageTwice) {
    using fixtures::TreeFault;
    write("anello.pdf", fixtures::tree_fault_pdf(TreeFault::Loop));
    write("patata.pdf", fixtures::tree_fault_pdf(TreeFault::PageTwiceInherited));
    write("doppia.pdf", fixtures::tree_fault_pdf(TreeFault::PageTwice));
    write("ramo.pdf", fixtures::tree_fault_pdf(TreeFault::BranchTwice));
    auto in_combine = [&](const fs::path& p) { return combined(p, normal_); };
    run({
        {"anello.pdf", "extract_text", all_pages, {"uno\ndue\ntre (3)"}},
        {"anello.pdf", "OCR render", recognised, {"pages 2"}},
        {"anello.pdf", "inspect", inspected, {"pages 3"}},
        {"anello.pdf", "combine", in_combine, {"pages 5"}},
        {"anello.pdf", "page extraction", page_read("3"), {"tre (1)"}},
        {"patata.pdf", "extract_text", all_pages, {"Potato\nPotato (2)"}},
        {"patata.pdf", "inspect", inspected, {"pages 2"}},
        {"patata.pdf", "combine", in_combine, {"pages 4"}},
        {"patata.pdf", "page extraction", page_read("2"), {"Potato (1)"}},
        {"doppia.pdf", "extract_text", all_pages, {"uno\ndue\nuno (3)"}},
        {"doppia.pdf", "combine", in_combine, {"pages 5"}},
        {"ramo.pdf", "extract_text", all_pages, {"uno\nuno\ndue (3)"}},
        {"ramo.pdf", "inspect", inspected, {"pages 3"}},
        {"ramo.pdf", "combine", in_combine, {"pages 5"}},
        {"ramo.pdf", "page extraction", page_read("3"), {"due (1)"}},
    });

    // 2^40 pages listed by 40 nodes.
    write("rami.pdf", hostile::doubling_page_tree(40));
    const Bounds walk{std::chrono::seconds(2), 64u << 20, true};
    const std::string corrupt = "non è un PDF leggibile";
    run_alone({
        {{"rami.pdf", "extract_text", extracted, {kPdfDamaged}}, walk},
        {{"rami.pdf", "inspect", inspected, {"<rami.pdf: " + corrupt + ".>"}}, walk},
        {{"rami.pdf", "combine", in_combine, {"pages 2; rami.pdf: " + corrupt}}, walk},
        {{"rami.pdf", "page extraction", pages_extracted, {"<rami.pdf: " + corrupt + ".>"}}, walk},
    });
}
// ---- end of page trees that loop or list a page twice -----------------------

// ---- Files qpdf cannot open ------------------------------------------------
// poppler reads them, so their text is read. The tools copy pages with qpdf:
// they tell why they cannot, each the same for the same file. qpdf opens a
// file whose attachments alone are encrypted without their password, as
// viewers do: its pages are copied, but not a page that carries such an
// attachment.
TEST_F(HostileCorpus, FilesQpdfCannotOpen) {
    const std::vector<std::string> lines{"Pagina in chiaro", "allegato cifrato"};
    write("allegati-aes256.pdf", fixtures::attachments_encrypted(lines, fixtures::AttachmentCipher::Aes256));
    write("allegati-rc4.pdf", fixtures::attachments_encrypted(lines, fixtures::AttachmentCipher::Rc4));
    write("allegato-in-pagina.pdf", fixtures::attachments_encrypted(lines, fixtures::AttachmentCipher::Aes256, true));
    write("trailer-tagliato.pdf", fixtures::trailer_cut_short({"Trailer senza fine"}));
    write("chiavi.pdf", fixtures::keys_not_names({"Chiavi che non sono nomi"}));
    write("protetto.pdf", fixtures::password_protected(fixtures::text_pdf({{595, 842, {"segreto"}}}), "chiave"));
    auto in_combine = [&](const fs::path& p) { return combined(p, normal_); };
    std::vector<Reading> readings;
    // What every tool says of a file it cannot copy pages from, as a list and as a skip.
    auto refused_by_tools = [&](const std::string& file, const std::string& why) {
        readings.push_back({file, "inspect", inspected, {"<" + file + ": " + why + ".>"}});
        readings.push_back({file, "combine", in_combine, {"pages 2; " + file + ": " + why}});
        readings.push_back({file, "page extraction", pages_extracted, {"<" + file + ": " + why + ".>"}});
    };
    for (const std::string file : {"allegati-aes256.pdf", "allegati-rc4.pdf"}) {
        readings.push_back({file, "extract_text", extracted, {"Pagina in chiaro\nallegato cifrato"}});
        readings.push_back({file, "OCR render", recognised, {"pages 1"}});
        readings.push_back({file, "inspect", inspected, {"pages 1"}});
        readings.push_back({file, "combine", in_combine, {"pages 3"}});
        readings.push_back({file, "page extraction", pages_extracted, {"pages 1"}});
    }
    const std::string on_page = "allegato-in-pagina.pdf";
    const std::string attachments = "i suoi allegati sono cifrati, quindi le sue pagine non si possono copiare";
    readings.push_back({on_page, "extract_text", extracted, {"Pagina in chiaro\nallegato cifrato"}});
    readings.push_back({on_page, "inspect", inspected, {"pages 1"}});
    readings.push_back({on_page, "combine", in_combine, {"pages 2; " + on_page + ": " + attachments}});
    readings.push_back({on_page, "page extraction", pages_extracted, {"<" + on_page + ": " + attachments + ".>"}});
    readings.push_back({"trailer-tagliato.pdf", "extract_text", extracted, {"Trailer senza fine"}});
    readings.push_back({"trailer-tagliato.pdf", "OCR render", recognised, {"pages 1"}});
    refused_by_tools("trailer-tagliato.pdf", "non è un PDF leggibile");
    readings.push_back({"chiavi.pdf", "extract_text", extracted, {"Chiavi che non sono nomi"}});
    readings.push_back({"chiavi.pdf", "inspect", inspected, {"pages 1"}});
    readings.push_back({"chiavi.pdf", "combine", in_combine, {"pages 3"}});
    readings.push_back({"chiavi.pdf", "page extraction", pages_extracted, {"pages 1"}});
    readings.push_back({"protetto.pdf", "extract_text", extracted, {"<documento protetto da password>"}});
    refused_by_tools("protetto.pdf", "è protetto da password");
    run(readings);
}
// ---- end of files qpdf cannot open ------------------------------------------

// Encrypted with no password, its encryption dictionary misspelling /Length:
// qpdf opens it without a password, poppler asks for one. Not protected: the
// tools copy its pages, its text cannot be read.
TEST_F(HostileCorpus, AFileTheReaderAsksAPasswordItDoesNotNeed) {
    write("lunghezza.pdf", fixtures::encryption_length_misspelled({"Patata"}));
    run({
        {"lunghezza.pdf", "extract_text", extracted, {kPdfDamaged}},
        {"lunghezza.pdf", "OCR render", recognised, {kOcrDamaged}},
        {"lunghezza.pdf", "inspect", inspected, {"pages 1"}},
        {"lunghezza.pdf", "combine", [&](const fs::path& p) { return combined(p, normal_); }, {"pages 3"}},
        {"lunghezza.pdf", "page extraction", pages_extracted, {"pages 1"}},
    });
}

TEST_F(HostileCorpus, DocxMainParts) {
    const std::string word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    write("profondo.docx", hostile::deep_docx(32u << 20));
    write("utf8.docx", hostile::docx_with("<w:document xmlns:w=\"" + word + "\"><w:p><w:r><w:t>caff\xE8</w:t></w:r></w:p></w:document>"));
    write("latin1.docx", hostile::docx_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w:document xmlns:w=\"" +
                                            word + "\"><w:p><w:r><w:t>caff\xE8</w:t></w:r></w:p></w:document>"));
    write("ns0.docx", hostile::docx_with("<ns0:document xmlns:ns0=\"" + word +
                                         "\"><ns0:p><ns0:r><ns0:t>prefisso</ns0:t></ns0:r></ns0:p></ns0:document>"));
    write("casella.docx", hostile::text_box_docx());
    write("riga-lunga.docx", hostile::long_run_docx(30'000'000));
    write("tardi.docx", hostile::late_text_docx(32u << 20));
    // The walk stops at its budget inside a run too: the 30 MB run takes no
    // longer than any short document.
    auto quickly = [](const fs::path& p) {
        const auto start = Clock::now();
        std::string text = extracted(p);
        return Clock::now() - start < std::chrono::seconds(5) ? text : "slow: " + text.substr(0, 20);
    };
    run({
        {"profondo.docx", "extract_text", extracted, {kDocxDamaged}},
        {"utf8.docx", "extract_text", extracted, {"caff\uFFFD\n"}},
        {"latin1.docx", "extract_text", extracted, {kDocxDamaged}},
        {"ns0.docx", "extract_text", extracted, {"prefisso\n"}},
        {"casella.docx", "extract_text", extracted, {"Fattura\nTotale 250 euro\n\n"}},
        {"riga-lunga.docx", "extract_text", quickly, {std::string(kChars, 'x')}},
        {"tardi.docx", "extract_text", extracted,
         {"tardi\n", "<file danneggiato: il DOCX è troppo grande da leggere>"}},
    });
}

// A ruby whose reading is 30 MB in 30,000 pieces, each set aside until the ruby
// ends: the reading counts toward the text budget, so the walk stops within it
// as in body text, and neither reads the part to its end nor keeps the reading.
TEST_F(HostileCorpus, DocxRubyReadingOf30MB) {
    write("rubino.docx", hostile::long_ruby_docx(30'000'000));
    run_alone({{{"rubino.docx", "extract_text", extracted, {"Prima "}}, {std::chrono::seconds(1), 32u << 20}}});
}

// ---- Word as Word for the web and other editors write it -------------------

TEST_F(HostileCorpus, DocxAsEditorsWriteThem) {
    write("web.docx", hostile::word_for_the_web_docx());
    write("modifiche.docx", hostile::edited_docx());
    write("elementi.docx", hostile::word_features_docx());
    write("spazio.docx", hostile::spaced_main_part_docx());
    run({
        {"web.docx", "extract_text", extracted, {"Verbale della riunione del 3 marzo.\n"}},
        {"spazio.docx", "extract_text", extracted, {"Preventivo n. 2 per la cucina.\n"}},
        // The moved paragraph once, the box's text, the number with its hyphen; no
        // hidden line, no placeholder, no tab for the tab stop.
        {"modifiche.docx", "extract_text", extracted,
         {"Protocollo n. 123-2024\nLocatore: Mario Rossi\nIl canone \u00E8 di 650 euro al mese.\n"
          "Versamento sul conto: IBAN IT60 X054 2811 1010 0000 0123 456\n\nFirma: \n"}},
        // The drop cap with its word, the equation and symbols in their sentence, the
        // table's cells apart, the filled form's content.
        {"elementi.docx", "extract_text", extracted,
         {"In the new basis the vectors \u00EA_i are expressed for \u03B1 \u2265 0 \u2192 done.\n"
          "Riepilogo\nCliente\nMario Rossi\n"}},
    });
}

// 250 nested elements, each declaring the same 1,900 prefixes, around 4.2
// million empty paragraphs: a lookup in them costs what one prefix costs. The
// flood is read within 1.5 s of the thread's processor time, or, where the
// build is slower (unoptimised, with the sanitizers), within three times what
// the same amount of markup without declarations takes.
TEST_F(HostileCorpus, DocxNamespaceFlood) {
    const std::string flood = testing::namespace_flood_xml("Verbale n. 7", 250, 1900, 4'200'000);
    ASSERT_LT(flood.size(), 32u << 20);  // read to its end, not cut at the limit
    const std::size_t plain_size = testing::namespace_flood_xml("Verbale n. 7", 250, 0, 4'200'000).size();
    const int padding = static_cast<int>((flood.size() - plain_size) / 6);
    write("prefissi.docx", hostile::docx_with(flood));
    write("semplice.docx", hostile::docx_with(testing::namespace_flood_xml("Verbale n. 7", 250, 0, 4'200'000 + padding)));
    std::printf("prefissi.docx: %zu bytes packed, %zu of markup\n",
                static_cast<std::size_t>(fs::file_size(dir_ / "prefissi.docx")), flood.size());
    auto cpu_now = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto start = cpu_now();
    ASSERT_EQ(extracted(dir_ / "semplice.docx"), "Verbale n. 7\n");
    const auto plain = cpu_now() - start;
    const auto bound = std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(1500), 3 * plain);
    std::printf("semplice.docx: %lld ms of processor\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(plain).count()));
    run_alone({{{"prefissi.docx", "extract_text", extracted, {"Verbale n. 7\n"}}, {bound, 64u << 20}}});
}

// 24,000 controls flagged as showing their placeholder, all naming one docPart
// of 30 MB, in 50 KB, read as the chat reads an attachment: the docPart's text
// is compared where it lies, so the file costs about what its parts' size
// costs. Past its bound of processor time the reading gives up, so that a
// file that costs minutes fails in seconds.
TEST_F(HostileCorpus, DocxPlaceholdersNamingAHugeDocPart) {
    write("segnaposto.docx", hostile::placeholder_flood_docx(24'000, 30'000'000));
    std::printf("segnaposto.docx: %zu bytes packed\n", static_cast<std::size_t>(fs::file_size(dir_ / "segnaposto.docx")));
    const std::chrono::nanoseconds bound = std::chrono::seconds(10);
    auto attached = [bound](const fs::path& path) {
        auto cpu_now = [] {
            timespec now{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        };
        const auto start = cpu_now();
        const auto past_bound = [&] { return cpu_now() - start > bound * brivo::testing::kSanitizerSlowdown; };
        auto read = extract::extract_text(path, chat::kAttachmentChars + 1, chat::kAttachmentPages, engine_folder(),
                                          past_bound);
        if (!read) return "<" + extract::display_extract_error(read.error()) + ">";
        const auto count = [&](char c) { return std::count(read->text.begin(), read->text.end(), c); };
        return std::to_string(count('1')) + " x 1, " + std::to_string(count('2')) + " x 2, " +
               std::to_string(read->text.size()) + " bytes in all";
    };
    // Every value is kept: no control's text is its docPart's, whatever its style.
    run_alone({{{"segnaposto.docx", "the chat's attachment", attached, {"12000 x 1, 12000 x 2, 24001 bytes in all"}},
                {bound, 256u << 20}}});
}

// ---- end of Word as editors write it -----------------------------------------

TEST_F(HostileCorpus, PicturesCutShort) {
    write("tagliata.png", hostile::truncated_png(119));
    write("tagliata10.png", hostile::truncated_png(1190));
    write("senza-dati.jpg", hostile::jpeg_without_scan());
    write("intera.png", hostile::truncated_png(1'000'000));
    auto in_combine = [&](const fs::path& p) { return combined(p, normal_); };
    run({
        {"tagliata.png", "combine", in_combine, {"pages 2; tagliata.png: non è un PNG leggibile (PNG troncato)"}},
        {"tagliata10.png", "combine", in_combine, {"pages 2; tagliata10.png: non è un PNG leggibile (PNG troncato)"}},
        {"senza-dati.jpg", "combine", in_combine, {"pages 2; senza-dati.jpg: non è un JPEG leggibile"}},
        {"intera.png", "combine", in_combine, {"pages 3"}},
        {"tagliata.png", "chat picture", picture, {"<decode>"}},
        {"tagliata10.png", "chat picture", picture, {"<decode>"}},
        {"senza-dati.jpg", "chat picture", picture, {"<decode>"}},
        {"intera.png", "chat picture", picture, {"100x100"}},
    });
}

// Small files that asked the checks for gigabytes of text or thousands of scans
// are answered at once, within little memory; photos of ordinary size still pass.
// A picture within the limits costs what its size does: 7000 x 7000 blank rows
// of 16-bit RGBA are checked as any picture of 49 Mpx.
TEST_F(HostileCorpus, PicturesOfManyChunksOrScans) {
    write("testo.png", hostile::png_of_text_chunks(1000, 1u << 20));
    write("testo-grande.png", hostile::png_of_text_chunks(2400, 1u << 20));
    write("righe.png", hostile::png_of_blank_rows(7000, 7000));
    // Just under 200 megapixels, and within the PDF tools' 50.
    write("tagliata.jpg", hostile::progressive_jpeg_cut(14142, 14142));
    write("tagliata-7000.jpg", hostile::progressive_jpeg_cut(7000, 7000));
    write("scansioni.jpg", hostile::progressive_jpeg_of_scans(14142, 14142, 300, true));
    write("scansioni-7000.jpg", hostile::progressive_jpeg_of_scans(7000, 7000, 300, true));
    write("vuote-7000.jpg", hostile::progressive_jpeg_of_scans(7000, 7000, 3000, false));
    write("poche-scansioni.jpg", hostile::progressive_jpeg_of_scans(64, 64, 20, true));
    write("mille-scansioni.jpg", hostile::progressive_jpeg_of_scans(64, 64, 1200, true));
    write("foto-progressiva.jpg", hostile::photo_jpeg(4000, 3000, true));
    write("foto.jpg", hostile::photo_jpeg(4000, 3000, false));
    write("foto.png", hostile::photo_png(4000, 3000));
    auto in_combine = [&](const fs::path& p) { return combined(p, normal_); };
    auto checked_at_200_mpx = [](const fs::path& p) { return picture_checked(p, 200'000'000); };
    const Bounds png{std::chrono::milliseconds(1500), 50u << 20};
    const Bounds jpeg{std::chrono::seconds(3), 300u << 20};
    const Bounds photo{std::chrono::seconds(30), 1u << 30};
    // Checking 49 Mpx of rows is inflating them all: about 1.5 s of a quiet
    // core, twice that on a busy one.
    const Bounds png_rows{std::chrono::seconds(4), 50u << 20};
    // The check at 200 Mpx may hold what a progressive picture of that size
    // does: 2 bytes a pixel in grey, 381 MiB (and a sanitizer's eighth more);
    // walking its scans through them up to the cap takes about 1.6 s of a quiet
    // core, and four times that beside other work that wants the memory too.
    const Bounds jpeg_at_200_mpx{std::chrono::seconds(15), 480u << 20};
    const std::string unreadable = ": non è un JPEG leggibile";
    run_alone({
        {{"testo.png", "check", checked_at_200_mpx, {"whole"}}, png},
        {{"testo.png", "combine", in_combine, {"pages 3"}}, png},
        {{"testo.png", "chat picture", picture, {"16x16"}}, png},
        {{"testo-grande.png", "combine", in_combine, {"pages 3"}}, png},
        {{"testo-grande.png", "chat picture", picture, {"16x16"}}, png},
        {{"righe.png", "check", checked_at_200_mpx, {"whole"}}, png_rows},
        {{"righe.png", "combine", in_combine, {"pages 3"}}, photo},
        {{"righe.png", "chat picture", picture, {"2600x2600"}}, photo},
        {{"tagliata.jpg", "check", checked_at_200_mpx, {"<refused>"}}, jpeg},
        {{"tagliata.jpg", "combine", in_combine, {"pages 2; tagliata.jpg: è troppo grande"}}, jpeg},
        {{"tagliata.jpg", "chat picture", picture, {"<too big>"}}, jpeg},
        {{"tagliata-7000.jpg", "combine", in_combine, {"pages 2; tagliata-7000.jpg" + unreadable}}, jpeg},
        {{"tagliata-7000.jpg", "chat picture", picture, {"<decode>"}}, jpeg},
        {{"scansioni.jpg", "check", checked_at_200_mpx, {"<refused>"}}, jpeg_at_200_mpx},
        {{"scansioni.jpg", "combine", in_combine, {"pages 2; scansioni.jpg: è troppo grande"}}, jpeg},
        {{"scansioni.jpg", "chat picture", picture, {"<too big>"}}, jpeg},
        {{"scansioni-7000.jpg", "combine", in_combine, {"pages 2; scansioni-7000.jpg" + unreadable}}, jpeg},
        {{"scansioni-7000.jpg", "chat picture", picture, {"<decode>"}}, jpeg},
        {{"vuote-7000.jpg", "combine", in_combine, {"pages 2; vuote-7000.jpg" + unreadable}}, jpeg},
        {{"vuote-7000.jpg", "chat picture", picture, {"<decode>"}}, jpeg},
        // The same kind of file, small: whole, or past the number of scans a photo has.
        {{"poche-scansioni.jpg", "check", checked_at_200_mpx, {"whole"}}, jpeg},
        {{"mille-scansioni.jpg", "check", checked_at_200_mpx, {"<refused>"}}, jpeg},
        {{"foto-progressiva.jpg", "combine", in_combine, {"pages 3"}}, photo},
        {{"foto-progressiva.jpg", "chat picture", picture, {"2600x1950"}}, photo},
        {{"foto.jpg", "combine", in_combine, {"pages 3"}}, photo},
        {{"foto.jpg", "chat picture", picture, {"2600x1950"}}, photo},
        {{"foto.png", "combine", in_combine, {"pages 3"}}, photo},
        {{"foto.png", "chat picture", picture, {"2600x1950"}}, photo},
    });
}


// ---- Pictures at the callers' limits, and the other formats the chat takes ----

// The chat's reading of a picture with recognition standing aside: the size of
// the pixels recognition gets, or the sentence the user reads.
std::string attached(const fs::path& path) {
    const chat::PictureRecognizer sizes{
        [] { return std::vector<UiLanguage>{UiLanguage::Italian}; },
        [](const ocr::RgbaImage& image, const std::vector<UiLanguage>&) -> std::expected<std::string, ocr::OcrError> {
            return std::to_string(image.width) + "x" + std::to_string(image.height) + " letta";
        }};
    auto read = chat::read_chat_attachment(path, engine_folder(), {}, true, sizes);
    if (!read) return "<" + chat::chat_attachment_error_text(read.error()) + ">";
    return read->text;
}

// A lossy WebP of a gradient, as gdk-pixbuf writes it.
std::string lossy_webp(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) pixels[y * stride + x] = static_cast<guchar>((x / 3 + y) & 0xFF);
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "webp", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::string bytes = saved ? std::string(buffer, size) : std::string();
    g_free(buffer);
    return bytes;
}

// Every picture within a caller's limits is taken, whatever its kind, and one
// past them is refused as too big, never as damaged. The chat grows by less
// than 300 MiB for any picture, alone or two at once: it decodes at the size it
// uses, or refuses from the header what a decoder would hold at full size.
TEST_F(HostileCorpus, PicturesAtTheCallersLimits) {
    write("progressiva-444.jpg", hostile::plain_jpeg(8256, 5504, true, true));  // 45.4 Mpx
    write("progressiva-420.jpg", hostile::plain_jpeg(8000, 8000, true, false));
    write("progressiva-420-90.jpg", hostile::plain_jpeg(10000, 9000, true, false));
    write("sedici-bit.png", hostile::plain_png(8256, 5504, 2, 16));  // 272.6 MB of rows
    // 11585 x 11585: 134 Mpx, the most the chat's 512 MiB of RGBA allowed.
    write("rle.bmp", hostile::run_length_bmp(11585, 11585));
    write("tavolozza.png", hostile::plain_png(11585, 11585, 3, 1));
    write("webp.png", hostile::lossless_webp(11585, 11585));
    write("gif.jpg", hostile::empty_gif(11585, 11585));
    // At the chat's limit for pictures its decoders hold whole.
    write("rle-7240.bmp", hostile::run_length_bmp(7240, 7240));
    write("tavolozza-7240.png", hostile::plain_png(7240, 7240, 3, 1));
    write("webp-7240.png", hostile::lossless_webp(7240, 7240));
    write("gif-5120.jpg", hostile::empty_gif(5120, 5120));
    // Decoders that hold more than the picture: a frame for each frame, one
    // strip of 16-bit samples; and one that decodes before it tells the size.
    write("animata-30.png", hostile::animated_webp(2000, 2000, 30));
    write("animata-8.png", hostile::animated_webp(2000, 2000, 8));
    write("striscia-5000.tif", hostile::one_strip_tiff(5000, 5000, 4));
    write("striscia-4000.tif", hostile::one_strip_tiff(4000, 4000, 4));
    write("heif.jpg", hostile::heif_header(11585, 11585));
    write("con-perdita.png", lossy_webp(4000, 3000));
    auto in_combine = [&](const fs::path& p) { return combined(p, normal_); };
    auto checked_for_pdf_tools = [](const fs::path& p) { return picture_checked(p, 50'000'000); };
    auto two_at_once = [&](const fs::path& p) {
        auto other = std::async(std::launch::async, [&] {
            ScopedUiLanguage italian(UiLanguage::Italian);
            return attached(dir_ / "webp-7240.png");
        });
        const std::string first = attached(p);
        return first + " + " + other.get();
    };
    const Bounds large{std::chrono::seconds(30), 1u << 30};
    const Bounds chat{std::chrono::seconds(30), 300u << 20};
    const Bounds header{std::chrono::seconds(1), 32u << 20};
    const std::string too_big = "<Il file è troppo grande per leggerlo qui.>";
    run_alone({
        {{"progressiva-444.jpg", "check", checked_for_pdf_tools, {"whole"}}, large},
        {{"progressiva-444.jpg", "combine", in_combine, {"pages 3"}}, large},
        {{"progressiva-444.jpg", "chat", attached, {too_big}}, header},
        {{"progressiva-420.jpg", "chat", attached, {"2600x2600 letta"}}, chat},
        {{"progressiva-420-90.jpg", "chat", attached, {too_big}}, header},
        {{"sedici-bit.png", "check", checked_for_pdf_tools, {"whole"}}, large},
        {{"sedici-bit.png", "combine", in_combine, {"pages 3"}}, large},
        {{"sedici-bit.png", "chat", attached, {"2600x1733 letta"}}, chat},
        {{"rle.bmp", "chat", attached, {too_big}}, header},
        {{"tavolozza.png", "chat", attached, {too_big}}, header},
        {{"webp.png", "chat", attached, {too_big}}, header},
        {{"gif.jpg", "chat", attached, {too_big}}, header},
        {{"rle-7240.bmp", "chat", attached, {"2600x2600 letta"}}, chat},
        {{"tavolozza-7240.png", "chat", attached, {"2600x2600 letta"}}, chat},
        {{"webp-7240.png", "chat", attached, {"2600x2600 letta"}}, chat},
        {{"gif-5120.jpg", "chat", attached, {"2600x2600 letta"}}, chat},
        {{"animata-30.png", "chat", attached, {too_big}}, header},
        {{"animata-8.png", "chat", attached, {"2000x2000 letta"}}, chat},
        {{"striscia-5000.tif", "chat", attached, {too_big}}, header},
        {{"striscia-4000.tif", "chat", attached, {"2600x2600 letta"}}, chat},
        {{"heif.jpg", "chat", attached, {too_big}}, header},
        {{"con-perdita.png", "chat", attached, {"2600x1950 letta"}}, chat},
        {{"rle-7240.bmp", "chat, two at once", two_at_once, {"2600x2600 letta + 2600x2600 letta"}}, chat},
    });
}

}  // namespace
}  // namespace brivo
