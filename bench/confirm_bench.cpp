// Confirming a tidy-up of 200 documents, in copy and in move mode, against what a
// careful user would do by hand on the same files in the same run: `cp`,
// `sha256sum` of the copies and `sync` (move mode: also `sha256sum` of the
// sources and `rm`). Goal: a ratio of at most 1.5.
//
// confirm_batch runs end to end (the pet and the platform on the program's fakes,
// a real archive and real files); each stage (names, copy with verification,
// record, move) is then timed alone on a fresh copy of the same files, and "the
// rest" is what the whole took beyond them.
//
// Usage: bench_confirm [folder] (default: the temporary folder; about 1 GB).
// Build it in a Release tree for meaningful figures.
#include "common/time.h"
#include "core/app_state.h"
#include "desktop/fake/fake_platform.h"
#include "organizer/verified_copy.h"
#include "pet_state/clock.h"
#include "pet_state/fake/fake_pet_shell.h"
#include "store/history.h"
#include "tidy/batch_edit.h"
#include "tidy/confirm.h"
#include "tidy/move_phase.h"
#include "tidy/tidyup_record.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace brivo;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

constexpr int kDocuments = 200;

double seconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// Sizes of scanned invoices and letters: 40 KiB to about 2 MiB, about 200 MB in all.
std::size_t document_size(int i) { return (40u << 10) + static_cast<std::size_t>((i * 7919) % 200) * 10240; }

// Deletes and refills the folder, so files left by an earlier run cannot join the set.
void write_documents(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A xorshift generator with a fixed start: every run writes the same bytes. The start must not
    // be zero, because shifts and xors of zero stay zero. The state carries on from file to file,
    // so the documents do not repeat one another.
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < kDocuments; ++i) {
        // Document 0 has 40,960 bytes. Document 1 has 7919 % 200 = 119 steps of 10,240 more,
        // 1,259,520 bytes in all. 7919 shares no factor with 200, so the 200 documents take 200
        // different sizes.
        std::string bytes(document_size(i), '\0');
        for (char& c : bytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<char>(state);
        }
        std::ofstream(folder / fmt::format("scan_{:03}.pdf", i), std::ios::binary) << bytes;
    }
}

// Builds the batch in memory, with the analysis already filled in, so no document is read or
// analysed here. The original names must match those made by write_documents, or the source paths
// would point to nothing.
organizer::PendingBatch batch_of(const fs::path& sources, bool move) {
    organizer::PendingBatch batch;
    batch.id = 1;
    batch.category = settings::Category::Fatture;
    batch.folder_name = "Bollette";
    batch.move_files = move;
    for (int i = 0; i < kDocuments; ++i) {
        organizer::PendingItem item;
        item.id = static_cast<std::uint32_t>(i + 1);
        item.original_name = fmt::format("scan_{:03}.pdf", i);
        item.source_path = (sources / item.original_name).string();
        // i % 28 + 1 keeps the day between 01 and 28. Documents 0 and 28 both get day 01, and the
        // number at the end keeps their names apart.
        item.proposed_name = fmt::format("2024-03-{:02}_fattura_Acme_{}.pdf", i % 28 + 1, i);
        organizer::DocAnalysis analysis;
        analysis.tipo = "fattura";
        analysis.data_documento = "2024-03-15";
        analysis.mittente = "Acme Energia";
        analysis.riassunto = "Fattura della fornitura di luce del mese di marzo";
        analysis.parole_chiave = {"luce", "fattura", "acme"};
        analysis.scadenze = {{"2099-01-01", "Pagare la bolletta"}};
        item.analysis = analysis;
        batch.items.push_back(item);
    }
    return batch;
}

// Plays the user's answer to the batch. Batch and item ids are taken from the batch itself so that
// the two can be matched, and the id in the name keeps the 200 names distinct.
tidy::BatchEdit edit_of(const organizer::PendingBatch& batch) {
    tidy::BatchEdit edit;
    edit.batch_id = batch.id;
    edit.category = settings::Category::Fatture;
    edit.folder_name = "Bollette";
    for (const auto& item : batch.items) {
        edit.items.push_back({item.id, "Fattura " + std::to_string(item.id), 8250});
        edit.deadlines.push_back({item.id, 0});
    }
    return edit;
}

// Reports a failing command on stderr and returns the raw status of std::system; it does not end
// the benchmark.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status != 0) fmt::print(stderr, "command failed ({}): {}\n", status, command);
    return status;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A program state with its own desktop and archive under root. app holds a plain pointer to the
// platform member, so a World must stay where it was built: a copy or a move would leave that
// pointer aimed at the old object.
struct World {
    fs::path root;
    desktop::FakePlatform platform;
    std::shared_ptr<pet::PetApp> app = std::make_shared<pet::PetApp>();
    std::shared_ptr<core::AppState> state;

    World(const fs::path& folder, bool move) : root(folder) {
        // The desktop folder and the archive are emptied first, so copies and records from the
        // previous round do not affect names or times in this one.
        fs::remove_all(root / "Desktop");
        fs::remove(root / "brivo.db");
        fs::create_directories(root / "Desktop");
        // Points the fake platform's desktop at the benchmark folder, which keeps the copies away
        // from the real desktop.
        platform.update([&](desktop::FakeScript& s) { s.desktop = root / "Desktop"; });
        app->shell = std::make_shared<pet::FakePetShell>();
        app->clock = pet::make_system_clock();
        app->platform = &platform;
        auto connection = store::open_store(root / "brivo.db");
        // A constructor has no return value to carry the error, so a failed open is thrown.
        if (!connection) throw std::runtime_error(store::display_store_error(connection.error()));
        core::AppStateSetup setup;
        setup.paths.data_dir = root / "data";
        setup.paths.config_path = root / "data" / "config.json";
        setup.store = std::make_shared<store::Store>(std::move(*connection), std::nullopt);
        setup.machine_id = "mac-0123456789abcdef\\bench";
        // Kept equal to the batch's own move_files, since both come from the same argument.
        setup.config.organizer.move_files = move;
        state = std::make_shared<core::AppState>(std::move(setup));
    }
};

// Seconds per stage. move stays 0 in copy mode, which lets main subtract and print it without a
// special case.
struct Stages {
    double names = 0, copy = 0, record = 0, move = 0;
};

// Each stage alone, on a fresh copy of the same sources.
Stages time_stages(const fs::path& folder, const fs::path& pristine, bool move) {
    // The stages run in the program's order because they feed one another: the plan gives the copy
    // list, and the copied files feed both the record and the move.
    const fs::path sources = folder / "src";
    fs::remove_all(sources);
    // The old folder has to be gone first: without options fs::copy fails on a file that already
    // exists.
    fs::copy(pristine, sources);
    World world(folder, move);
    const organizer::PendingBatch batch = batch_of(sources, move);
    const tidy::BatchEdit edit = edit_of(batch);
    Stages stages;
    auto start = BenchClock::now();
    const auto plan = tidy::plan_copies(edit, batch);
    stages.names = seconds_since(start);
    const fs::path destination = folder / "Desktop" / "Bollette";
    start = BenchClock::now();
    const organizer::CopyOutcome copied = copy_batch(world.platform, plan->copies, destination);
    stages.copy = seconds_since(start);
    // The fixed fields are filled in before the clock starts, so the record stage covers building
    // the document rows and writing them to the archive.
    store::TidyupRecord record;
    record.move_files = move;
    record.category = settings::Category::Fatture;
    record.dest_dir = destination;
    record.machine = world.state->machine_id;
    record.today = format_date(local_now().date);
    start = BenchClock::now();
    record.files = tidy::build_tidyup_documents(copied.files, edit, batch);
    (void)store::record_tidyup_task(*world.state->store, record);
    stages.record = seconds_since(start);
    if (move) {
        start = BenchClock::now();
        (void)tidy::move_sources(copied.files, destination);
        stages.move = seconds_since(start);
    }
    return stages;
}

// Returns the seconds of one whole confirmation and puts into outcome either the counts or the
// error text, so the printed line shows what the time stands for.
double time_confirmation(const fs::path& folder, const fs::path& pristine, bool move, std::string& outcome) {
    const fs::path sources = folder / "src";
    fs::remove_all(sources);
    fs::copy(pristine, sources);
    World world(folder, move);
    const organizer::PendingBatch batch = batch_of(sources, move);
    {
        // confirm_batch receives just the edit, so the batch it refers to must already be in the
        // state. The inner block releases the mutex before that call, which works on the same
        // state.
        std::lock_guard lock(world.state->pending_batch.mutex);
        world.state->pending_batch.value = batch;
    }
    // Flushes the freshly copied sources to disk before the clock starts; otherwise their pending
    // writes could be charged to the confirmation.
    run("sync");
    const auto start = BenchClock::now();
    const auto answer = tidy::confirm_batch(world.app, world.state, edit_of(batch));
    const double seconds = seconds_since(start);
    outcome = answer ? fmt::format("{} copied, {} failed, {} left, moved {}", answer->copied.size(),
                                   answer->failed.size(), answer->not_moved.size(), answer->moved)
                     : answer.error();
    return seconds;
}

// Prepares the sources as time_confirmation does, with a sync before the clock, so both sides
// start from the same condition. The time includes starting the commands, three in copy mode and
// five in move mode.
double time_baseline(const fs::path& folder, const fs::path& pristine, bool move) {
    const fs::path sources = folder / "src", copies = folder / "cp";
    fs::remove_all(sources);
    fs::remove_all(copies);
    fs::copy(pristine, sources);
    fs::create_directories(copies);
    run("sync");
    const auto start = BenchClock::now();
    // Without --reflink=never, cp could share blocks on some file systems and copy no data at all.
    run(fmt::format("cp --reflink=never {}/* {}/", quoted(sources), quoted(copies)));
    run(fmt::format("sha256sum {}/* > /dev/null", quoted(copies)));
    // Writes out the file system that holds the copies, so the baseline also pays for getting its
    // data to disk.
    run(fmt::format("sync -f {}", quoted(copies)));
    if (move) {
        run(fmt::format("sha256sum {}/* > /dev/null", quoted(sources)));
        run(fmt::format("rm {}/*", quoted(sources)));
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmark works in its own subfolder even when a folder is given, because it deletes
    // that whole tree at the end.
    const fs::path folder = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) / "brivo-confirm-bench";
    // The master set. Each measurement works on a copy in src, since move mode removes its
    // sources.
    const fs::path pristine = folder / "pristine";
    write_documents(pristine);
    double megabytes = 0;
    // Counted in units of 1 << 20 bytes: the 200 sizes add up to 211,968,000 bytes, printed as
    // 202.1.
    for (int i = 0; i < kDocuments; ++i) megabytes += static_cast<double>(document_size(i)) / (1 << 20);
    fmt::print("{} documents, {:.1f} MB\n", kDocuments, megabytes);
    for (const bool move : {false, true}) {
        std::string outcome;
        double best = 1e9, baseline = 1e9;
        for (int round = 0; round < 3; ++round) {
            // outcome is overwritten in each round, so the text printed later describes the third
            // round, while the time is the best of the three.
            best = std::min(best, time_confirmation(folder, pristine, move, outcome));
            baseline = std::min(baseline, time_baseline(folder, pristine, move));
        }
        const Stages stages = time_stages(folder, pristine, move);
        // The stages are timed once, in a separate pass, and can add up to more than the best
        // whole run, hence the floor at 0. With a best of 2.0 s and stages totalling 1.81 s, the
        // rest is 0.19 s, or 9.5%.
        const double rest = std::max(0.0, best - stages.names - stages.copy - stages.record - stages.move);
        auto share = [&](double s) { return 100.0 * s / best; };
        fmt::print("{} mode: done in {:.3f} s ({}), {:.1f} documents/s, {:.1f} MB/s\n", move ? "move" : "copy", best,
                   outcome, kDocuments / best, megabytes / best);
        fmt::print("  shares: names {:.1f}%, copy with verification {:.1f}%, record {:.1f}%, move {:.1f}%, rest {:.1f}%\n",
                   share(stages.names), share(stages.copy), share(stages.record), share(stages.move), share(rest));
        fmt::print("  baseline (cp, sha256sum, sync{}): {:.3f} s; ratio {:.2f} (goal <= 1.5)\n",
                   move ? ", sha256sum of the sources, rm" : "", baseline, best / baseline);
    }
    fs::remove_all(folder);
    return 0;
}
