// "Cancella storico" and the watched folder's lookup, against the documents on
// record and the watched folder's open rows ("asked" or "accepted"). The clear
// settles each open row whose file has a tidy-up on record; the watcher asks the
// same of every file it sees. Neither may cost (open rows) x (documents).
//
// Each case is filled through the store: D documents in tidy-ups of 1,000 and R
// rows of the watched folder, every second one a file with a tidy-up on record
// (its document spread among the others). The baseline is the same archive with
// every row settled ("declined"): the clear deletes the same history and looks
// nothing up, the lookup of a settled row reads no document. The clear runs on a
// fresh copy of the file each time; the lookup on a sample of the rows, even and
// odd. Times are the thread's CPU time (and the wall clock). Goals for these
// counts: the clear at most twice its baseline (settling a row costs about what
// deleting a document does), a lookup at most twice a settled one.
#include "archive_watch_case.h"

#include "archive_costs.h"
#include "store/history.h"
#include "store/store.h"
#include "store/watch_seen.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace brivo::bench {
namespace {

namespace fs = std::filesystem;

struct Case {
    int documents;
    int open_rows;
};
constexpr Case kCases[] = {{30008, 3000}, {10000, 10000}};
constexpr int kPerOperation = 1000;
constexpr std::size_t kLookups = 300;
constexpr std::string_view kWatched = "/home/utente/Scaricati";

[[noreturn]] void fail(std::string_view what, const store::StoreError& error) {
    fmt::print(stderr, "{}: {}\n", what, store::display_store_error(error));
    std::exit(1);
}

std::shared_ptr<store::Store> open_archive(const fs::path& path) {
    auto opened = store::open_store(path);
    if (!opened) fail("archive", opened.error());
    return std::make_shared<store::Store>(std::move(*opened), std::nullopt);
}

store::SeenFile watched_file(int row) {
    return {fs::path(kWatched) / fmt::format("arrivo-{}.pdf", row), 20000 + static_cast<std::uint64_t>(row),
            1700000000};
}

// An archive of `c.documents` documents and `c.open_rows` watched rows, left
// closed and checkpointed at `path`.
void fill(const fs::path& path, const Case& c, store::WatchSeenDecision decision) {
    auto store = open_archive(path);
    // Every `stride`-th document is the watched file of an even row, spread over the archive.
    const int tidied_rows = (c.open_rows + 1) / 2;
    const int stride = std::max(1, c.documents / std::max(1, tidied_rows));
    int made = 0;
    while (made < c.documents) {
        store::TidyupRecord record;
        record.machine = "bench";
        record.today = "2026-12-31";
        record.dest_dir =
            fs::path("/home/utente/Documenti/Riordinati") / fmt::format("Cartella {}", made / kPerOperation);
        for (int i = 0; i < kPerOperation && made < c.documents; ++i, ++made) {
            store::TidyupFile file;
            if (made % stride == 0 && made / stride < tidied_rows) {
                const store::SeenFile seen = watched_file(made / stride * 2);
                file.source_path = seen.path;
                file.size = seen.size;
            } else {
                file.source_path = fs::path("/home/utente/Desktop") / fmt::format("scansione-{}.pdf", made);
                file.size = 1000 + static_cast<std::uint64_t>(made);
            }
            file.dest_name = fmt::format("Documento {}.pdf", made);
            file.sha256 = fmt::format("{:064x}", made + 1);
            file.sender = "Acme Energia";
            file.summary = fmt::format("Bolletta numero {} di Acme Energia.", made);
            record.files.push_back(std::move(file));
        }
        if (auto recorded = store::record_tidyup_task(*store, record); !recorded) fail("record", recorded.error());
    }
    for (int row = 0; row < c.open_rows; ++row) {
        const store::SeenFile seen = watched_file(row);
        if (auto inserted = store::insert_watch_seen(*store, seen.path, seen.size, seen.mtime, decision); !inserted)
            fail("watch_seen", inserted.error());
    }
    if (auto checkpoint = store::checkpoint_store(*store); !checkpoint) fail("checkpoint", checkpoint.error());
}

void remove_archive(const fs::path& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

// The clear on `repeats` fresh copies of `archive`: the median wall and CPU times.
// After each, the rows it had to settle are settled and the others kept.
Cost clear_cost(const fs::path& archive, const fs::path& work, const Case& c, store::WatchSeenDecision decision,
                int repeats) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < repeats; ++i) {
        remove_archive(work);
        fs::copy_file(archive, work);
        auto store = open_archive(work);
        store::StoreResult<void> cleared;
        const Cost cost = cost_of([&] { cleared = store::clear_history_task(*store); });
        if (!cleared) fail("clear", cleared.error());
        wall.push_back(cost.wall_ms);
        cpu.push_back(cost.cpu_ms);
        for (int row = 0; row < std::min(c.open_rows, 10); ++row) {
            const store::SeenFile seen = watched_file(row);
            const auto state = store::watch_seen_state(*store, seen.path, seen.size, seen.mtime);
            const bool open = decision == store::WatchSeenDecision::Accepted && row % 2 == 1;
            if (!state || *state != (open ? store::WatchSeenState::Open : store::WatchSeenState::Settled)) {
                fmt::print(stderr, "row {} is not what the clear must leave\n", row);
                std::exit(1);
            }
        }
    }
    remove_archive(work);
    return {median(std::move(wall)), median(std::move(cpu))};
}

struct Lookups {
    std::vector<double> wall_ms, cpu_ms;
    int open = 0, settled = 0;
};

// The watcher's lookup of a sample of the rows, each timed alone (after one
// warm-up pass over the sample).
Lookups lookup_costs(const fs::path& archive, const Case& c) {
    auto store = open_archive(archive);
    std::vector<int> rows;
    // Even and odd rows alike: with and without a tidy-up on record.
    const int step = std::max(2, c.open_rows / static_cast<int>(kLookups) / 2 * 2);
    for (int i = 0; rows.size() < kLookups; ++i) {
        const int row = i * step + i % 2;
        if (row >= c.open_rows) break;
        rows.push_back(row);
    }
    Lookups found;
    for (int pass = 0; pass < 2; ++pass) {
        for (int row : rows) {
            const store::SeenFile seen = watched_file(row);
            store::StoreResult<store::WatchSeenState> state = store::WatchSeenState::Unknown;
            const Cost cost =
                cost_of([&] { state = store::watch_seen_state(*store, seen.path, seen.size, seen.mtime); });
            if (!state) fail("lookup", state.error());
            if (pass == 0) continue;
            found.wall_ms.push_back(cost.wall_ms);
            found.cpu_ms.push_back(cost.cpu_ms);
            (*state == store::WatchSeenState::Open ? found.open : found.settled) += 1;
        }
    }
    return found;
}

}  // namespace

int run_watch_case(const fs::path& base, int repeats) {
    for (const Case& c : kCases) {
        const fs::path open_archive_path = base / "watch-open.db";
        const fs::path settled_archive_path = base / "watch-settled.db";
        fmt::print("filling {} documents and {} watched rows, open and settled…\n", c.documents, c.open_rows);
        fill(open_archive_path, c, store::WatchSeenDecision::Accepted);
        fill(settled_archive_path, c, store::WatchSeenDecision::Declined);

        const Lookups open_lookups = lookup_costs(open_archive_path, c);
        const Lookups settled_lookups = lookup_costs(settled_archive_path, c);
        const Cost open_clear =
            clear_cost(open_archive_path, base / "work.db", c, store::WatchSeenDecision::Accepted, repeats);
        const Cost settled_clear =
            clear_cost(settled_archive_path, base / "work.db", c, store::WatchSeenDecision::Declined, repeats);

        fmt::print("{:>6} documents x {:>6} open rows\n", c.documents, c.open_rows);
        fmt::print("  clear          CPU {:9.1f} ms  wall {:9.1f} ms   baseline (rows settled) CPU {:9.1f} ms  "
                   "wall {:9.1f} ms   ratio {:.2f} (goal <= 2)\n",
                   open_clear.cpu_ms, open_clear.wall_ms, settled_clear.cpu_ms, settled_clear.wall_ms,
                   open_clear.cpu_ms / settled_clear.cpu_ms);
        fmt::print("  lookup         CPU p50 {:7.3f} ms  p95 {:7.3f} ms   baseline (row settled) p50 {:7.3f} ms  "
                   "p95 {:7.3f} ms   ratio {:.2f} (goal <= 2)\n",
                   percentile(open_lookups.cpu_ms, 0.5), percentile(open_lookups.cpu_ms, 0.95),
                   percentile(settled_lookups.cpu_ms, 0.5), percentile(settled_lookups.cpu_ms, 0.95),
                   percentile(open_lookups.cpu_ms, 0.5) / percentile(settled_lookups.cpu_ms, 0.5));
        fmt::print("                 wall p50 {:6.3f} ms  p95 {:7.3f} ms             wall p50 {:7.3f} ms  "
                   "p95 {:7.3f} ms   ({} open, {} settled of {} looked up)\n",
                   percentile(open_lookups.wall_ms, 0.5), percentile(open_lookups.wall_ms, 0.95),
                   percentile(settled_lookups.wall_ms, 0.5), percentile(settled_lookups.wall_ms, 0.95),
                   open_lookups.open, open_lookups.settled, open_lookups.wall_ms.size());
        remove_archive(open_archive_path);
        remove_archive(settled_archive_path);
    }
    return 0;
}

}  // namespace brivo::bench
