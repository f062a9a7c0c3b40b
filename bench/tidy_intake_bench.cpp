// The tidy-up intake end to end: 200 generated documents (PDFs of 1-3 full text
// pages, DOCX and TXT of 5 KB to 1 MB; ten of them already in an archive of 10,000 rows)
// dropped through take_dropped_files on the fake shell, the stand-in model server
// answering at once. Printed: the time until the preview window is built,
// documents per second, the peak memory of the drop, each stage's share (every
// stage timed alone on the same files afterwards) and the ratio to a baseline of
// the same parts done by other means: sha256sum over all files, pdftotext -l 2 per
// PDF and classify_document on the 200 extracted texts. Goal: ratio at most 1.25.
//
//   bench_tidy_intake [documents]
#include "common/log.h"
#include "core/app_state.h"
#include "desktop/fake/fake_platform.h"
#include "extract/extract.h"
#include "fixtures/pdf_fixtures.h"
#include "llm/classify.h"
#include "llm/server.h"
#include "organizer/file_digest.h"
#include "organizer/folder_names.h"
#include "organizer/naming_plan.h"
#include "organizer/records_json.h"
#include "pet_state/fake/fake_clock.h"
#include "pet_state/fake/fake_pet_shell.h"
#include "pet_state/pet_app.h"
#include "pet_state/pet_services.h"
#include "store/store.h"
#include "support/stand_in_state.h"
#include "tidy/batch_destination.h"
#include "tidy/drop_flow.h"
#include "tidy/drop_notes.h"
#include "tidy/duplicates.h"
#include "tidy/preview_window.h"
#include "unit/extract/docx_builder.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace brivo;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

// The archive's operations, the AppState and the find_duplicate calls below all use this one id,
// so the archived rows belong to the machine that does the lookup.
constexpr const char* kMachine = "bench-machine";
constexpr int kArchiveRows = 10000;
// Also the smallest corpus allowed, since make_archive takes this many files from its front. It
// has to divide kArchiveRows evenly, or the row spacing there would run past these files.
constexpr int kAlreadyTidied = 10;

// Exits on the spot, so the temporary folder is left in place after a failure; only a complete run
// removes it.
[[noreturn]] void fail(const std::string& what) {
    fmt::print(stderr, "failed: {}\n", what);
    std::exit(1);
}

double seconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

double timed(const std::function<void()>& work) {
    const auto start = BenchClock::now();
    work();
    return seconds_since(start);
}

void run_command(const std::string& command) {
    if (std::system(command.c_str()) != 0) fail(command);
}

// Invoice-like prose: the stand-in files it under a category like a real text.
std::string prose(std::mt19937& random, std::size_t bytes) {
    static const char* words[] = {"fattura", "bolletta", "importo", "scadenza", "cliente", "fornitura",
                                  "energia", "totale", "pagamento", "contratto", "servizio", "periodo",
                                  "numero", "consumi", "euro", "tariffa", "lettura", "banca"};
    std::string text = "Fattura n. " + std::to_string(random() % 9000 + 1000) + " emessa da Acme Energia del " +
                       fmt::format("{:02}/{:02}/2024", random() % 28 + 1, random() % 12 + 1) + ". ";
    // Stops at the first word that reaches the size, so the text runs over by less than one word
    // and its separator.
    while (text.size() < bytes) {
        text += words[random() % std::size(words)];
        // Breaks the line when the length has just passed a multiple of 90: at 183 characters the
        // remainder is 3 and a newline follows, at 200 it is 20 and a space follows. Lines are
        // therefore about 90 characters, not exactly.
        text += text.size() % 90 < 8 ? '\n' : ' ';
    }
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A newline at the very end adds no empty last line: "a\nb\n" gives "a" and "b".
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The position in files is the key for the whole run: digests, known and texts in main are indexed
// the same way. The PDFs are listed a second time for the warm-up and for the pdftotext baseline.
struct Corpus {
    std::vector<fs::path> files;
    std::vector<fs::path> pdfs;
};

std::string size_range(const std::vector<fs::path>& files, const std::string& extension) {
    // Starts at the largest value so that the first matching file replaces it. An extension
    // without files would print that start value, but ten documents already include all three
    // kinds.
    std::uintmax_t smallest = UINTMAX_MAX, largest = 0;
    for (const auto& file : files) {
        if (file.extension() != extension) continue;
        smallest = std::min(smallest, fs::file_size(file));
        largest = std::max(largest, fs::file_size(file));
    }
    return fmt::format("{} {:.0f}-{:.0f} KB", extension, static_cast<double>(smallest) / 1e3,
                       static_cast<double>(largest) / 1e3);
}

// 40 % PDFs, 30 % DOCX, 30 % TXT; sizes spread evenly on a log scale from 5 KB to 1 MB.
Corpus make_corpus(const fs::path& folder, int count) {
    // The fixed seed makes the runs comparable: the same count gives the same texts and sizes with
    // the same standard library.
    std::mt19937 random(22);
    // Drawn between the logarithms and raised again with exp below, so small files are as well
    // represented as large ones: half of the draws fall below about 71 KB, the geometric middle of
    // 5 KB and 1 MB.
    std::uniform_real_distribution<double> log_size(std::log(5e3), std::log(1e6));
    Corpus corpus;
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const auto bytes = static_cast<std::size_t>(std::exp(log_size(random)));
        // Remainders 0-3 are PDFs, 4-6 DOCX and 7-9 TXT, so 200 documents are 80, 60 and 60.
        // Document 0 is a PDF, which the warm-up in main relies on.
        const int kind = i % 10;
        fs::path path;
        if (kind < 4) {
            const int pages = static_cast<int>(random() % 3) + 1;
            std::vector<fixtures::TextPage> document;
            // A page holds what a printed page holds (at most 60 lines of about 90
            // characters): the PDFs stay small, the large files are DOCX and TXT.
            const std::size_t page_bytes = std::min<std::size_t>(bytes / static_cast<std::size_t>(pages), 5400);
            // A draw of 9,000 bytes over 3 pages asks for 3,000 characters a page; one of 400,000
            // is held at 5,400 a page.
            for (int p = 0; p < pages; ++p) {
                fixtures::TextPage page;
                page.lines = lines_of(prose(random, page_bytes));
                document.push_back(page);
            }
            path = folder / fmt::format("documento_{:03}.pdf", i);
            // The unnamed stream closes at the end of the statement, so the file is complete on
            // disk before its size or digest is read.
            std::ofstream(path, std::ios::binary) << fixtures::text_pdf(document);
            corpus.pdfs.push_back(path);
        } else if (kind < 7) {
            std::string body;
            // Only half of the size is asked for as text, because each line of about 90 characters
            // gains 54 characters of markup. The prose has no '&' or '<', so it can go into the
            // XML unescaped.
            for (const auto& line : lines_of(prose(random, bytes / 2)))
                body += "<w:p><w:r><w:t xml:space=\"preserve\">" + line + "</w:t></w:r></w:p>";
            path = folder / fmt::format("documento_{:03}.docx", i);
            // Stored, not deflated: the package keeps the size asked for.
            testing::write_zip(path, {{"[Content_Types].xml",
                                       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                                       "package/2006/content-types\"/>",
                                       true},
                                      {"word/document.xml", testing::document_xml(body), true}});
        } else {
            path = folder / fmt::format("documento_{:03}.txt", i);
            std::ofstream(path, std::ios::binary) << prose(random, bytes);
        }
        corpus.files.push_back(path);
    }
    return corpus;
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before sqlite3_free releases the buffer, as fail still needs the text and does
        // not return.
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        fail("sqlite: " + message);
    }
}

// An archive of kArchiveRows tidied documents; the first kAlreadyTidied files of the
// corpus are among them, their tidied copies still in place.
std::shared_ptr<store::Store> make_archive(const fs::path& path, const fs::path& tidied, const Corpus& corpus) {
    // Has to come before the raw connection below, which only inserts and expects the operations
    // and documents tables to exist.
    auto connection = store::open_store(path);
    if (!connection) fail("open_store: " + store::display_store_error(connection.error()));
    auto store = std::make_shared<store::Store>(std::move(*connection), std::nullopt);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite3_open");
    // The Store keeps its own connection to the same file open, so this one waits up to 5 seconds
    // for a lock instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    fs::create_directories(tidied);
    // One transaction for all the rows; without it each of the 10,000 inserts would be a commit of
    // its own.
    exec(db, "BEGIN");
    for (int op = 0; op < kArchiveRows / 100; ++op)
        exec(db, fmt::format("INSERT INTO operations (kind, category, dest_dir, machine) VALUES ('copy', 'fatture', "
                             "'{}', '{}')",
                             tidied.string(), kMachine));
    std::mt19937 random(7);
    for (int row = 0; row < kArchiveRows; ++row) {
        // Four numbers padded to 16 digits make 64 hex digits, the length of a SHA-256 digest, so
        // the filler rows look like real ones without matching a corpus file in practice.
        std::string digest = fmt::format("{:016x}{:016x}{:016x}{:016x}", random(), random(), random(), random());
        std::string name = fmt::format("vecchio_{:05}.pdf", row);
        // True for rows 0, 1000, 2000 and so on up to 9000, which stand for files 0 to 9: row 3000
        // gets the real digest and name of file 3. Spreading them out keeps the known files from
        // sitting together at the start of the table.
        if (row % (kArchiveRows / kAlreadyTidied) == 0) {
            const auto& file = corpus.files[static_cast<std::size_t>(row / (kArchiveRows / kAlreadyTidied))];
            auto hashed = organizer::sha256_file_hex(file);
            if (!hashed) fail("hash");
            digest = hashed->sha256;
            name = file.filename().string();
            fs::copy_file(file, tidied / name, fs::copy_options::overwrite_existing);
        }
        // Each operation owns 100 rows, and ids count from 1 in the fresh table: row 250 belongs
        // to operation 3, row 9999 to operation 100.
        exec(db, fmt::format("INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category) "
                             "VALUES ({}, '/src/{}', '{}', '{}', 1000, 'fatture')",
                             row / 100 + 1, name, name, digest));
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
    return store;
}

std::uint64_t status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    // stoull skips the blanks after the key and stops at the unit, so "VmRSS:   2048 kB" gives
    // 2048. A key that is not there gives 0.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::stoull(line.substr(std::string(key).size()));
    return 0;
}

// Writing 5 sets the peak resident size (VmHWM) back to the current one. Without it the figure
// read after the drop could be the peak of generating the corpus.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
    // atoi turns an argument that is not a number into 0, which the range check then refuses.
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    if (count < kAlreadyTidied || count > 200) fail("documents: 10 to 200");
    // A writable array, because mkdtemp puts the final folder name in place of the X's.
    char pattern[] = "/tmp/brivo-tidy-bench-XXXXXX";
    if (!::mkdtemp(pattern)) fail("mkdtemp");
    const fs::path dir = pattern;
    ::setenv("BRIVO_FAKE_LLM_SCENARIO", (dir / "scenario.json").c_str(), 1);
    std::ofstream(dir / "scenario.json") << "{}";

    fmt::print("generating {} documents…\n", count);
    const Corpus corpus = make_corpus(dir / "in", count);
    std::uint64_t total_bytes = 0;
    for (const auto& file : corpus.files) total_bytes += fs::file_size(file);
    // Comes after the corpus, since it hashes the first files and copies them into the tidied
    // folder.
    auto store = make_archive(dir / "brivo.db", dir / "Riordinati" / "Fatture 2023", corpus);

    // The application: fake shell, clock and platform; the stand-in as llama-server.
    settings::Config config;
    config.model.file_name = "model.gguf";
    config.model.size = testing::kStandInModelSize;
    config.llm.gpu = settings::GpuMode::Off;
    config.ocr.enabled = false;
    fs::create_directories(dir / "Desktop");

    desktop::FakePlatform platform;
    platform.update([&](desktop::FakeScript& s) {
        s.desktop = dir / "Desktop";
        s.screens = {desktop::Screen{{0, 0, 2880, 1800}, {0, 50, 2880, 1700}}};
    });
    auto shell = std::make_shared<pet::FakePetShell>();
    shell->add_window("kessa", pet::FakeWindow{false, {500, 300}, {120, 150}, 1});
    shell->add_window("bubble", pet::FakeWindow{false, {0, 0}, {300, 150}, 1});
    auto app = std::make_shared<pet::PetApp>();
    app->shell = shell;
    // The fake clock serves the application alone; the benchmark's figures come from BenchClock,
    // which runs in real time.
    auto clock = std::make_shared<pet::FakeClock>();
    app->clock = clock;
    app->platform = &platform;
    // Holds config by reference, so config has to outlive the application; both live until the end
    // of main.
    app->settings = [&config]() -> std::optional<settings::Config> { return config; };

    core::AppStateSetup setup = testing::stand_in_state_setup(dir, config, LLAMA_STAND_IN_PATH);
    setup.paths.pdf_engine_dir = BRIVO_RESOURCES_DIR;
    // The drop and the lookup stage timed later search this same store and its 10,000 rows.
    setup.store = store;
    setup.machine_id = kMachine;
    auto state = std::make_shared<core::AppState>(std::move(setup));
    core::register_app_state(state);

    // Warm: the server running, the PDF engine bound, the files in the page cache.
    if (!llm::ensure_server(state->llm, platform)) fail("llama-server stand-in");
    (void)extract::extract_text(corpus.pdfs.front(), 10, 1, BRIVO_RESOURCES_DIR);
    for (const auto& file : corpus.files) (void)organizer::sha256_file_hex(file);

    // ---- the drop ----------------------------------------------------------
    std::vector<std::string> paths;
    for (const auto& file : corpus.files) paths.push_back(file.string());
    // Read before the peak is reset, and the clock is started last, so neither step counts towards
    // the drop.
    const auto rss_before = status_kib("VmRSS:");
    reset_peak_memory();
    const auto start = BenchClock::now();
    // Started means only that the drop is under way; the loop below waits for its result.
    if (tidy::take_dropped_files(app, state, paths, false) != tidy::DropOutcome::Started) fail("drop");
    // The fake shell keeps a record of the windows it was asked to build, so a build labelled
    // "preview" marks the end of the measured time.
    const auto preview_built = [&] {
        for (const auto& build : shell->builds())
            if (build.label == "preview") return true;
        return false;
    };
    while (!preview_built()) {
        if (seconds_since(start) > 600) fail("no preview within 10 minutes");
        // The preview is checked a second time because the drop can build it and clear busy
        // between the loop's condition and this line. Without the second look, such a drop would
        // be reported as failed.
        if (!app->state->with([](pet::PetFields& f) { return f.busy; }) && !preview_built()) fail("drop ended without a preview");
        // Short enough that polling adds little to the measured time, usually a fraction of a
        // millisecond.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double drop_seconds = seconds_since(start);
    // Taken before the stages below run in this same process and could raise the peak.
    const auto peak = status_kib("VmHWM:");
    // The preview can be built before the drop has finished. Waiting here keeps its remaining work
    // from overlapping the stages timed below.
    while (app->state->with([](pet::PetFields& f) { return f.busy; }))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::optional<organizer::PendingBatch> batch;
    {
        // The batch is shared with the drop, so it is copied under its mutex; the block releases
        // the lock before the stages start.
        std::lock_guard lock(state->pending_batch.mutex);
        batch = state->pending_batch.value;
    }
    if (!batch) fail("no pending batch");
    std::size_t duplicates = 0;
    for (const auto& item : batch->items) duplicates += item.status == organizer::ItemStatus::Duplicate;

    // ---- each stage alone, on the same files ----------------------------------
    std::vector<std::string> digests;
    const double hash_s = timed([&] {
        for (const auto& file : corpus.files) digests.push_back(organizer::sha256_file_hex(file)->sha256);
    });
    std::vector<bool> known(corpus.files.size());
    // Looks up each digest on its own. The results decide below which files skip the model.
    const double lookup_s = timed([&] {
        for (std::size_t i = 0; i < digests.size(); ++i)
            known[i] = tidy::find_duplicate(*store, digests[i], kMachine).has_value();
    });
    std::vector<std::string> texts(corpus.files.size());
    const double extract_s = timed([&] {
        // Reads every file, the known duplicates too, because the baseline classifies all of the
        // texts.
        for (std::size_t i = 0; i < corpus.files.size(); ++i) {
            auto read = extract::extract_text(corpus.files[i], config.extract.max_chars, config.extract.max_pages,
                                     BRIVO_RESOURCES_DIR);
            if (!read) fail("extract " + corpus.files[i].string());
            texts[i] = read->text;
        }
    });
    std::vector<organizer::ReadFile> read_files;
    // Used by both the model stage and the baseline, so the cost of a single call is the same on
    // both sides of the comparison.
    const auto classify = [&](std::size_t i) {
        llm::ModelRequest request(state->llm);
        auto described = llm::classify_document(state->llm, platform, config.llm,
                                                corpus.files[i].filename().string(), texts[i]);
        if (!described) fail("classify " + described.error().text());
        return std::move(*described);
    };
    const double model_s = timed([&] {
        for (std::size_t i = 0; i < corpus.files.size(); ++i) {
            // Known files enter the batch as duplicates without a model call. With ten known among
            // 200 documents this stage makes 190 calls, while the baseline makes 200.
            if (known[i]) {
                read_files.push_back({corpus.files[i], corpus.files[i].filename().string(), organizer::ItemStatus::Duplicate});
                continue;
            }
            read_files.push_back({corpus.files[i], corpus.files[i].filename().string(), classify(i)});
        }
    });
    organizer::PendingBatch planned;
    // Works on read_files as the model stage left them, so the stages cannot be reordered: each
    // one takes the output of the one before.
    const double names_s = timed([&] { planned = organizer::plan_batch_names(read_files, {}, dir / "Desktop", 99); });
    const double destination_s = timed([&] {
        auto folder = tidy::plan_batch_destination(*state, &platform, planned.folder_name,
                                                       tidy::batch_date(planned.items), planned.category);
        if (!folder) fail("destination");
        // Needs the folder chosen just above, since names can only be made unique against a
        // particular folder. The batch is moved in and replaced by the result, which the preview
        // stage then serialises.
        planned = organizer::unique_names_in_folder(std::move(planned), folder->folder);
    });
    const double preview_s = timed([&] {
        (void)organizer::pending_batch_json(planned).dump();
        // The drop's own preview has been built already; closing it first makes the next call open
        // a new window, and the closing is part of the time.
        pet::close_preview_window(*app);
        if (!tidy::open_preview_window(*app, tidy::preview_position(*app))) fail("preview");
    });

    // ---- the baseline ----------------------------------------------------------
    std::string all_files;
    // One sha256sum process gets all the paths, whereas pdftotext is started once per PDF. The
    // paths consist of the temporary folder and generated names, neither of which holds a quote,
    // so single quotes are enough.
    for (const auto& file : corpus.files) all_files += " '" + file.string() + "'";
    const double base_hash_s = timed([&] { run_command("sha256sum" + all_files + " > /dev/null"); });
    const double base_pdf_s = timed([&] {
        for (const auto& pdf : corpus.pdfs) run_command("pdftotext -l 2 '" + pdf.string() + "' /dev/null");
    });
    const double base_model_s = timed([&] {
        // Classifies the texts extracted earlier, so the baseline's extraction time is that of
        // pdftotext alone. The answers are dropped.
        for (std::size_t i = 0; i < corpus.files.size(); ++i) (void)classify(i);
    });
    const double baseline_s = base_hash_s + base_pdf_s + base_model_s;

    // The server is stopped while the state that owns its handle is still registered; the
    // registration made at the start is cleared after that.
    llm::stop_server(state->llm);
    core::clear_app_state_for_tests();
    clock->drop_timers();  // the bubble's pending hide timers hold the application

    // The sum of the separate timings, not the length of the drop. It is the base of the
    // percentages, which therefore add up to 100 apart from rounding.
    const double stages = hash_s + lookup_s + extract_s + model_s + names_s + destination_s + preview_s;
    const auto share = [&](double s) { return 100.0 * s / stages; };
    fmt::print("{} documents ({} PDF), {:.1f} MB, {} already in an archive of {} rows\n", corpus.files.size(),
               corpus.pdfs.size(), static_cast<double>(total_bytes) / 1e6, kAlreadyTidied, kArchiveRows);
    fmt::print("sizes: {}, {}, {}\n", size_range(corpus.files, ".pdf"), size_range(corpus.files, ".docx"),
               size_range(corpus.files, ".txt"));
    fmt::print("batch: {} items ({} duplicates), {} refused\n", batch->items.size(), duplicates,
               batch->rejected.size());
    fmt::print("time to preview ready: {:.3f} s, {:.1f} documents/s\n", drop_seconds,
               static_cast<double>(corpus.files.size()) / drop_seconds);
    fmt::print("peak memory during the drop: {:.1f} MiB (resident before: {:.1f} MiB)\n",
               static_cast<double>(peak) / 1024, static_cast<double>(rss_before) / 1024);
    fmt::print("stages timed alone ({:.3f} s in all):\n", stages);
    fmt::print("  hash {:5.1f} %  lookup {:5.1f} %  extraction {:5.1f} %  model {:5.1f} %\n", share(hash_s),
               share(lookup_s), share(extract_s), share(model_s));
    fmt::print("  names {:5.1f} %  destination {:5.1f} %  preview {:5.1f} %\n", share(names_s), share(destination_s),
               share(preview_s));
    fmt::print("baseline: sha256sum {:.3f} s + pdftotext -l 2 {:.3f} s + classify_document x{} {:.3f} s = {:.3f} s\n",
               base_hash_s, base_pdf_s, corpus.files.size(), base_model_s, baseline_s);
    // A drop of 2.4 s against a baseline of 2.0 s prints 1.20 and meets the goal; 2.6 s prints
    // 1.30 and misses it. The figure is only printed: the exit code stays 0 either way.
    fmt::print("ratio to the baseline: {:.2f} (goal <= 1.25)\n", drop_seconds / baseline_s);
    // The baseline pays a process start per PDF; this is the drop's own overhead.
    fmt::print("drop time / the stages timed alone: {:.2f}\n", drop_seconds / stages);
    // Removes the corpus, the archive and the tidied copies together, as all of them were created
    // under this one folder.
    fs::remove_all(dir);
    return 0;
}
