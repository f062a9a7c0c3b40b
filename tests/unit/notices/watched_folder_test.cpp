// The watched folder: starting watching with its baseline, the watcher's
// callbacks, the tick loop's hand-over, and the question with its answers.
#include "desktop/folders.h"
#include "notices/watch_opt_out.h"
#include "notices/watched_folder.h"
#include "notices_fixture.h"
#include "store/history.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <limits>

namespace brivo::notices::testing {
namespace {

namespace fs = std::filesystem;
using tidy::DropOutcome;

// Drives the watched folder's intake against a real folder and archive, either through the watcher
// that start_watching runs or through listings the test makes itself. What was found goes into the
// arrivals of `shared`, take_arrivals hands it over, and a question on a second thread is answered
// from the test's thread. Two clocks are involved: listings take seconds as an argument, while the
// quiet time, the retries and the ask's 60 s follow the fixture's `clock`, which moves by hand.
// What outlives a run is in watch_seen; what belongs to one run is in `shared`.
class WatchedFolder : public NoticesFixture {
public:
    // The folder must exist before a test starts watching, because the baseline is taken from what
    // is in it at that moment.
    WatchedFolder() {
        fs::create_directories(folder);
        auto& watch = state->config.value.watch;
        watch.enabled = true;
        watch.folder = folder;
        // An empty owner with a pointer to `app` makes a shared_ptr that owns nothing: dropping
        // the handle does not delete the fixture's app.
        handle = WatchApp{std::shared_ptr<const pet::PetApp>(std::shared_ptr<void>(), &app), state, shared};
    }
    // Stops a watcher the test left running while the members its callbacks may use are still
    // alive. The pointer is moved out under the lock, and the watcher is destroyed only once the
    // inner block has released it, so ending the thread does not happen with the mutex held.
    ~WatchedFolder() override {
        std::shared_ptr<RunningWatcher> running;
        {
            std::lock_guard lock(shared->watcher.mutex);
            running = std::move(shared->watcher.running);
        }
    }

    // Writes a file and dates it `age` seconds back. The default content is 8 bytes and the
    // default age 60 s, which is why tests that insert a row by hand for such a file use size 8
    // and time(nullptr) - 60: a row has to match both to count as the same file.
    fs::path put(const std::string& name, std::string_view bytes = "%PDF-1.4", std::int64_t age = 60) {
        const fs::path path = folder / name;
        dir.write(fs::relative(path, dir.path()).string(), bytes);
        // The first entry is the access time, left alone by UTIME_OMIT; the second is the
        // modification time.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - age, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }
    bool watching() {
        std::lock_guard lock(shared->watcher.mutex);
        return shared->watcher.running != nullptr;
    }
    // Each row becomes the file's name and its decision, such as "a.pdf baseline", in path order.
    // Files outside `folder` would keep their full path, so a stray row shows up in the
    // comparison.
    std::vector<std::string> rows() {
        return db.column("SELECT replace(path, '" + folder.string() + "/', '') || ' ' || decision FROM watch_seen ORDER BY path");
    }
    std::size_t queued() {
        std::lock_guard lock(shared->arrivals.mutex);
        return shared->arrivals.paths.size();
    }
    // Runs the question on a thread of its own, with the tidy-up start scripted.
    std::thread question(std::vector<fs::path> paths, std::function<tidy::DropOutcome()> outcome = [] {
        return tidy::DropOutcome::Started;
    }) {
        // take_arrivals sets this flag when it hands a queue over; tests that call the question
        // directly set it here, before the thread exists, so they can check that the question
        // clears it at the end.
        shared->asking = true;
        // The thread uses the fixture through `this`, so each test joins it before returning;
        // destroying a std::thread that is still joinable ends the process.
        return std::thread([this, paths = std::move(paths), outcome] {
            watched_folder_notice_with(handle, paths, [this, outcome](std::vector<std::string> items) {
                // One entry for each attempt to start the tidy-up, Busy ones included. It is
                // written on the question's thread, so tests read it after the join.
                taken.push_back(items);
                return outcome();
            });
        });
    }
    // Waits for the question's thread to register its card. Gives nothing if no card turns up in
    // the time `eventually` allows, which is also what happens when the question finds no file to
    // ask about.
    std::optional<ask::Question> shown() {
        if (!eventually([&] { return ask::get_pending_ask(*ask_state).has_value(); })) return std::nullopt;
        return ask::get_pending_ask(*ask_state);
    }

    // A new run whose archive lost what `sql` deletes: the files are new again.
    void forget(const std::string& sql) {
        // Deleting rows is not enough: the Notices also remembers which files were offered in this
        // run and would go on treating them as known. Both are replaced, and the handle has to
        // follow or the question would still use the old one.
        db.exec(sql);
        shared = std::make_shared<Notices>();
        handle.notices = shared;
    }
    // start_watching, its watcher's thread stopped after its first listing: the
    // test lists by hand.
    void baseline_only() {
        start_watching(handle);
        // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex
        // is released first and the watcher is stopped after it.
        std::shared_ptr<RunningWatcher> running;
        std::lock_guard lock(shared->watcher.mutex);
        running = std::move(shared->watcher.running);
    }
    // The watcher's config with the callbacks start_watching gives it, for listings
    // the test runs by hand.
    watcher::WatcherConfig listing_config() {
        watcher::WatcherConfig config;
        config.folder = folder;
        config.extensions = state->config.value.watch.extensions;
        // The callbacks capture `this` and look up `shared` when they are called, so they follow a
        // Notices swapped in later.
        config.decide = [this](const fs::path& path, std::uint64_t size, std::int64_t mtime) {
            return decide_watched_file(*store, *shared, path, size, mtime);
        };
        config.on_ready = [this](std::vector<fs::path> paths) { update_notices(app, *shared, paths); };
        // The number of files still settling is what lets take_arrivals hold back a queue whose
        // quiet time has already passed.
        config.on_listed = [this](std::size_t settling) { note_settling(*shared, settling); };
        return config;
    }
    // Watching started as far as the watched folder goes, at a start of the program
    // (a new run) or again in this run: its baseline, two listings ten seconds
    // apart report what settled, and the tick hands the queue to a question;
    // "Riordina" gives the paths it offered (none when nothing was asked).
    std::vector<std::string> offered_at_start(bool new_run = true) {
        // A new Notices stands for a restarted program: the archive keeps its rows, the memory of
        // what was offered is gone. With false that memory stays, so files already offered are not
        // offered again.
        if (new_run) {
            shared = std::make_shared<Notices>();
            handle.notices = shared;
        }
        baseline_only();
        watcher::WatcherConfig config = listing_config();
        // One memory has to serve both listings: the first only sees the files, the second finds
        // them unchanged ten seconds later and reports them.
        watcher::WatchMemory memory;
        const std::int64_t now = std::time(nullptr);
        watcher::watch_listing(config, memory, now);
        watcher::watch_listing(config, memory, now + 10);
        // The 5 quiet seconds are counted on the fixture's clock, which the listings' own times do
        // not move.
        clock->advance(5s);
        auto paths = take_arrivals(app, *shared);
        if (!paths) return {};
        // Cleared so that the last entry, if there is one, comes from this question and not from
        // an earlier call.
        taken.clear();
        // Refused leaves the rows at "asked", so calling this does not settle the files and the
        // next start can offer them again.
        std::thread task = question(*paths, [] { return tidy::DropOutcome::Refused; });
        auto asked = shown();
        // Without a card there is nothing to answer, but the thread still has to be joined below.
        if (asked) {
            EXPECT_TRUE(ask::answer_ask(*ask_state, asked->id, "yes"));
        }
        task.join();
        return taken.empty() ? std::vector<std::string>{} : taken.back();
    }
    // A tidy-up of `files` on record, in copy mode: they stay where they are.
    void tidied(const std::vector<fs::path>& files) {
        // Only the record is written; no file is copied or moved. The files must exist, since
        // fs::file_size throws on a missing one. A failed ASSERT leaves just this helper, and the
        // calling test goes on.
        store::TidyupRecord record;
        record.category = settings::Category::Fatture;
        record.dest_dir = dir / "Desktop" / "Bollette";
        record.machine = kThisMachine;
        record.today = "2026-01-10";
        for (const fs::path& file : files) {
            store::TidyupFile described;
            described.source_path = file;
            described.dest_name = file.filename().string();
            described.sha256 = std::string(64, 'a');
            described.size = fs::file_size(file);
            record.files.push_back(described);
        }
        ASSERT_TRUE(store::record_tidyup_task(*store, record).has_value());
    }

    fs::path folder = dir / "Scansioni";
    std::shared_ptr<Notices> shared = std::make_shared<Notices>();
    WatchApp handle;
    // The paths given to the tidy-up start, one inner list per attempt, in the order of the calls.
    std::vector<std::vector<std::string>> taken;
};

TEST_F(WatchedFolder, StartingRecordsWhatIsThereAsBaselineAndRunsAWatcher) {
    // The extension is matched without regard to case, so "b.PDF" belongs to the baseline;
    // "notes.txt" is not watched and gets no row.
    put("a.pdf");
    put("b.PDF");
    put("notes.txt");
    start_watching(handle);
    EXPECT_TRUE(watching());
    // Read right after start_watching returns: the baseline is already on record by then, without
    // waiting for the watcher's thread.
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.pdf baseline", "b.PDF baseline"}));
    EXPECT_TRUE(logged(LogLevel::Info, fmt::format("sorveglio {} (pdf)", folder.string())));
    // Switched off and restarted: the watcher stops and the queue empties.
    update_notices(app, *shared, {folder / "x.pdf"});
    state->config.value.watch.enabled = false;
    // Calling start_watching again is how a changed setting takes effect: with watching off it
    // stops the running watcher and drops the path queued just before, though nobody was asked
    // about it.
    start_watching(handle);
    EXPECT_FALSE(watching());
    EXPECT_EQ(queued(), 0u);
}

TEST_F(WatchedFolder, AFailedBaselineListingStillWatches) {
    // A missing folder is not a reason to give up: the failure is logged and the watcher runs all
    // the same, so a folder that comes back can still be listed.
    fs::remove(folder);
    start_watching(handle);
    EXPECT_TRUE(watching());
    EXPECT_TRUE(logged(LogLevel::Warn, fmt::format("cartella sorvegliata {}: No such file or directory (os error 2)",
                                                   folder.string())));
}

TEST_F(WatchedFolder, NoArchiveOrANetworkFolderRunsNoWatcher) {
    auto without = make_state(false);
    without->config.value.watch = state->config.value.watch;
    // A state without an archive but with the same `shared`, so watching() looks at the Notices
    // this call would have filled.
    start_watching(WatchApp{handle.pet, without, shared});
    EXPECT_FALSE(watching());
    EXPECT_TRUE(logged(LogLevel::Warn, "cartella sorvegliata spenta: l'archivio non è disponibile"));

    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        set_ui_language(language);
        // The path is set again before each start, and each start is refused with a bubble in the
        // language of that moment, hence one line per language below.
        state->config.value.watch.folder = fs::path("//server/share");
        start_watching(handle);
        EXPECT_FALSE(watching());
    }
    EXPECT_TRUE(logged(LogLevel::Warn, "cartella sorvegliata di rete ignorata: //server/share"));
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{
                          "Non posso sorvegliare una cartella di rete: scegline una di questo computer nelle Impostazioni.",
                          "I can't watch a network folder: pick one on this computer in Settings."}));
    EXPECT_EQ(sent("kessa://say")[0]["mood"], "error");
    EXPECT_EQ(sent("kessa://say")[0]["ttl_ms"], 8000);
}

TEST_F(WatchedFolder, DecideAnswersFromTheArchiveAndRetriesOnItsErrors) {
    const fs::path file = put("a.pdf");
    // The real size and modification time are needed, since the archive's answer depends on both
    // matching the row.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::int64_t mtime = info.st_mtim.tv_sec;
    // The row is one second older than the file. Asked with mtime - 1 the archive knows the file;
    // asked with the true mtime it is another version, and the old "No" does not cover it.
    ASSERT_TRUE(store::insert_watch_seen(*store, file, size, mtime - 1, store::WatchSeenDecision::Declined));
    EXPECT_EQ(decide_watched_file(*store, *shared, file, size, mtime - 1), watcher::WatchDecision::Known);
    // Changed since: a new arrival, on record at once, and new until a question takes it.
    EXPECT_EQ(decide_watched_file(*store, *shared, file, size, mtime), watcher::WatchDecision::New);
    // Still a single row: the new version replaced the declined one instead of adding a second.
    EXPECT_EQ(rows(), std::vector<std::string>{"a.pdf asked"});
    // Being on record as "asked" does not make a file known. If it did, a file written down but
    // not yet shown would be lost to the question.
    EXPECT_EQ(decide_watched_file(*store, *shared, file, size, mtime), watcher::WatchDecision::New);
    std::vector<fs::path> paths{file}, retry;
    std::span<const fs::path> remaining(paths);
    // This is the step that takes the file for a question. From here on the same run answers
    // Known, although the file and its size and time are unchanged.
    ASSERT_TRUE(next_new_watched_file(remaining, *store, *shared, retry));
    EXPECT_EQ(decide_watched_file(*store, *shared, file, size, mtime), watcher::WatchDecision::Known);
    // One more than the largest signed 64-bit number, 9223372036854775808, cannot be stored as an
    // archive integer. The lookup fails, and the answer is Retry, so an error neither drops the
    // file nor asks about it.
    const std::uint64_t too_big = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    EXPECT_EQ(decide_watched_file(*store, *shared, file, too_big, 100), watcher::WatchDecision::Retry);
    EXPECT_TRUE(logged(LogLevel::Warn, fmt::format("cartella sorvegliata, {}: Dimensione del file non valida.: "
                                                   "riprovo al giro dopo",
                                                   (folder / "a.pdf").string())));
}

TEST_F(WatchedFolder, TheReasonAFolderCannotBeWatchedInBothLanguages) {
    struct Case {
        int code;
        const char* it;
        const char* en;
    };
    // EACCES and EPERM share one wording, and ENOENT has its own; ENOTCONN shows the general
    // wording for a code that is neither.
    const Case cases[] = {
        {ENOENT, "Non riesco a guardare la cartella Scansioni: non c'è più. Puoi cambiarla nelle Impostazioni.",
         "I can't watch the folder Scansioni: it's gone. You can change it in Settings."},
        {EACCES, "Non riesco a guardare la cartella Scansioni: non ho il permesso di leggerla. Puoi cambiarla nelle "
                 "Impostazioni.",
         "I can't watch the folder Scansioni: I'm not allowed to read it. You can change it in Settings."},
        {EPERM, "Non riesco a guardare la cartella Scansioni: non ho il permesso di leggerla. Puoi cambiarla nelle "
                "Impostazioni.",
         "I can't watch the folder Scansioni: I'm not allowed to read it. You can change it in Settings."},
        {ENOTCONN, "Non riesco a guardare la cartella Scansioni: non riesco a leggerla. Puoi cambiarla nelle "
                   "Impostazioni.",
         "I can't watch the folder Scansioni: I can't read it. You can change it in Settings."},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // The expected lines are collected in the order the bubbles are said, Italian then English
        // for each code: eight in all. The Italian permission line is expected twice, so repeated
        // text is not dropped here.
        for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
            set_ui_language(language);
            watched_folder_error_text(app, "Scansioni", IoError::from_errno(c.code));
            expected.push_back(language == UiLanguage::Italian ? c.it : c.en);
        }
    }
    read_lines();
    EXPECT_EQ(said(), expected);
    EXPECT_EQ(sent("kessa://say")[0]["mood"], "error");
    EXPECT_TRUE(logged(LogLevel::Warn, "cartella sorvegliata: No such file or directory (os error 2)"));
}

TEST_F(WatchedFolder, AFolderMovedAwayAndBackIsToldOnceAndItsFilesAreNotAskedAbout) {
    put("seen.pdf");
    start_watching(handle);  // the baseline
    state->config.value.watch.enabled = false;
    start_watching(handle);  // its watcher stopped: this test lists by hand
    watcher::WatcherConfig config;
    config.folder = folder;
    config.extensions = {"pdf"};
    // Built by hand because this test also needs on_error, which listing_config leaves unset.
    config.decide = [this](const fs::path& path, std::uint64_t size, std::int64_t mtime) {
        return decide_watched_file(*store, *shared, path, size, mtime);
    };
    config.on_ready = [this](std::vector<fs::path> paths) { update_notices(app, *shared, paths); };
    config.on_error = [this](IoError error) { watched_folder_error_text(app, "Scansioni", error); };
    // Kept across all six listings: it lets the three failed ones report a single error, since
    // watched_folder_error_text itself speaks at each call.
    watcher::WatchMemory memory;
    const std::int64_t now = std::time(nullptr);
    fs::rename(folder, dir / "away");  // the stick is pulled
    // Listings at now, now + 10 and now + 20 find no folder.
    for (int i = 0; i < 3; ++i) watcher::watch_listing(config, memory, now + 10 * i);
    fs::rename(dir / "away", folder);  // and plugged back
    // The rename kept the file's size and modification time, so its baseline row still matches and
    // the listings at now + 30 to now + 50 queue nothing.
    for (int i = 3; i < 6; ++i) watcher::watch_listing(config, memory, now + 10 * i);
    EXPECT_EQ(said(), std::vector<std::string>{
                          "Non riesco a guardare la cartella Scansioni: non c'è più. Puoi cambiarla nelle Impostazioni."});
    EXPECT_EQ(queued(), 0u);
}

TEST_F(WatchedFolder, ArrivalsAreQueuedOnceEachWithTheirInstants) {
    // Taken before the first arrival: the oldest wait is measured from here, and the later batch
    // must not move it.
    const auto start = clock->now();
    update_notices(app, *shared, {folder / "a.pdf", folder / "b.pdf"});
    clock->advance(2s);
    // "a.pdf" is already queued and is skipped. The two spellings of c.pdf compare as different
    // paths, so the queue holds a, b and c twice: four. Only the last instant moves, to start + 2
    // s.
    update_notices(app, *shared, {folder / "a.pdf", folder / "." / ".." / "Scansioni" / "c.pdf", folder / "c.pdf"});
    std::lock_guard lock(shared->arrivals.mutex);
    EXPECT_EQ(shared->arrivals.paths.size(), 4u);  // "./../Scansioni" differs component by component
    EXPECT_EQ(*shared->arrivals.first, start);
    EXPECT_EQ(*shared->arrivals.last, start + 2s);
}

TEST_F(WatchedFolder, TheTickHandsArrivalsOverOnceQuietOrLongWaitingAndWhenANoticeMayShow) {
    update_notices(app, *shared, {folder / "a.pdf"});
    clock->advance(4s);
    EXPECT_FALSE(take_arrivals(app, *shared));  // 4 s quiet
    // At exactly 5 s the queue is handed over: the limit is included.
    clock->advance(1s);
    auto taken = take_arrivals(app, *shared);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, std::vector<fs::path>{folder / "a.pdf"});
    // The hand-over itself raises the flag, so a second question cannot start before the first one
    // has ended.
    EXPECT_TRUE(shared->asking.load());
    EXPECT_EQ(queued(), 0u);

    // Files every 2 s: handed over 30 s after the first, once no question runs.
    update_notices(app, *shared, {folder / "b0.pdf"});
    // An arrival every 2 s means 5 quiet seconds are not reached, and the earlier question is
    // still marked as running. At i = 15 the first file has waited 15 × 2 = 30 s and the flag is
    // lowered just before the tick, so this is the one that hands over.
    for (int i = 1; i <= 15; ++i) {
        clock->advance(2s);
        update_notices(app, *shared, {folder / fmt::format("b{}.pdf", i)});
        if (i == 15) shared->asking = false;
        const auto handed = take_arrivals(app, *shared);
        EXPECT_EQ(handed.has_value(), i == 15) << i;
    }

    // A notice that may not show keeps the queue.
    shared->asking = false;
    update_notices(app, *shared, {folder / "c.pdf"});
    // Six quiet seconds are enough on their own, so it is do-not-disturb alone that holds the
    // queue back here.
    clock->advance(6s);
    change([](pet::PetFields& f) { f.dnd = true; });
    EXPECT_FALSE(take_arrivals(app, *shared));
    EXPECT_EQ(queued(), 1u);
    change([](pet::PetFields& f) { f.dnd = false; });
    EXPECT_TRUE(take_arrivals(app, *shared));
}

// Files saved a moment apart, the first settled by a listing that saw the others
// just begun: one question about them all, once the last has settled and 5 quiet
// seconds passed. A file that keeps changing holds the queue back no longer than
// 30 s after its first arrival.
TEST_F(WatchedFolder, FilesArrivingAroundAListingAreHandedOverTogether) {
    baseline_only();
    watcher::WatcherConfig config = listing_config();
    watcher::WatchMemory memory;
    const std::int64_t now = std::time(nullptr);
    const fs::path first = put("multa_vigili.pdf");
    // The first listing sees only the first bill; the next one, ten seconds later, settles it and
    // sees the other two for the first time.
    watcher::watch_listing(config, memory, now);
    const fs::path second = put("multa_autostrada.pdf"), third = put("multa_parcheggio.pdf");
    watcher::watch_listing(config, memory, now + 10);
    EXPECT_EQ(queued(), 1u);
    clock->advance(5s);
    // Quiet for 5 s, yet held: the last listing reported two files settling.
    EXPECT_FALSE(take_arrivals(app, *shared)) << "two are still settling";
    clock->advance(5s);
    // Now all three are queued, but the last arrival restarted the quiet time, so 5 more seconds
    // are needed although the first bill has been waiting for 10.
    watcher::watch_listing(config, memory, now + 20);
    EXPECT_EQ(queued(), 3u);
    EXPECT_FALSE(take_arrivals(app, *shared)) << "the last ones just arrived";
    clock->advance(5s);
    auto taken = take_arrivals(app, *shared);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, (std::vector<fs::path>{first, second, third}));

    shared->asking = false;
    // The listing at now + 30 sees both files. grande.pdf then grows from 1 to 2 bytes, so at now
    // + 40 only the invoice has settled and its 30 s begin.
    const fs::path invoice = put("fattura.pdf");
    put("grande.pdf", "a");
    watcher::watch_listing(config, memory, now + 30);
    put("grande.pdf", "ab");
    watcher::watch_listing(config, memory, now + 40);
    EXPECT_EQ(queued(), 1u);
    // Six ticks of 5 s make the 30 s. At ticks 2, 4 and 6 the big file is rewritten with 4, 6 and
    // 8 bytes and listed ten seconds after the previous listing, so each listing finds it changed
    // and still settling.
    for (int tick = 1; tick <= 6; ++tick) {
        clock->advance(5s);
        if (tick % 2 == 0) {
            put("grande.pdf", std::string(static_cast<std::size_t>(tick) + 2, 'a'));
            watcher::watch_listing(config, memory, now + 40 + 5 * tick);
        }
        const auto handed = take_arrivals(app, *shared);
        EXPECT_EQ(handed.has_value(), tick == 6) << tick;
        if (handed) {
            // The file that keeps changing is left out of the hand-over; it only delayed the
            // invoice.
            EXPECT_EQ(*handed, std::vector<fs::path>{invoice});
        }
    }
}

// What a stop leaves behind: a question open ("Esci" or a kill with the card
// shown), "Riordina" given but the tidy-up never confirmed, an answer "No", a
// tidy-up confirmed in copy mode, and what was there when watching began. The
// next start offers again exactly the files that were never tidied nor declined.
TEST_F(WatchedFolder, TheNextStartOffersAgainWhatWasNeverTidiedNorDeclined) {
    put("vecchio.pdf");
    baseline_only();  // the first start's
    // Put after the baseline, otherwise they would count as files that were there before watching
    // began.
    const fs::path open = put("aperto.pdf"), accepted = put("riordina.pdf"), declined = put("no.pdf"),
                   done = put("fatto.pdf"), also_done = put("fatto2.pdf");
    // The rows are written directly, each as one kind of stop leaves it. The last two differ on
    // purpose: a tidy-up on record settles a file whether its row says accepted or asked.
    for (const auto& [file, decision] : std::vector<std::pair<fs::path, store::WatchSeenDecision>>{
             {open, store::WatchSeenDecision::Asked},
             {accepted, store::WatchSeenDecision::Accepted},
             {declined, store::WatchSeenDecision::Declined},
             {done, store::WatchSeenDecision::Accepted},
             {also_done, store::WatchSeenDecision::Asked}}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // Size and time come from the file itself; with a row that did not match, the file would
        // look changed and be offered whatever its decision.
        ASSERT_TRUE(store::insert_watch_seen(*store, file, static_cast<std::uint64_t>(info.st_size),
                                             info.st_mtim.tv_sec, decision));
    }
    tidied({done, also_done});  // the second dragged onto the pet by hand after the question

    EXPECT_EQ(offered_at_start(), (std::vector<std::string>{open.string(), accepted.string()}));
    // Offered in this run: watching started again (the settings saved) asks nothing;
    // the start after that offers them once more.
    EXPECT_TRUE(offered_at_start(false).empty());
    EXPECT_EQ(offered_at_start(), (std::vector<std::string>{open.string(), accepted.string()}));
    // "riordina.pdf" went from accepted back to asked because it was offered again and that
    // tidy-up was refused. The tidied files keep their decisions: it is the record of the tidy-up
    // that keeps them out.
    EXPECT_EQ(rows(), (std::vector<std::string>{"aperto.pdf asked", "fatto.pdf accepted", "fatto2.pdf asked",
                                                "no.pdf declined", "riordina.pdf asked", "vecchio.pdf baseline"}));
}

// After "Riordina", the preview's "Annulla" is an answer: the next start offers
// none of the files cancelled, but still those a stop left open and those a copy
// mode tidy-up settled stay settled once the history is cleared.
TEST_F(WatchedFolder, ACancelledPreviewAndAClearedHistoryAskNothingAgain) {
    baseline_only();
    const fs::path cancelled = put("annullato.pdf"), stopped = put("fermato.pdf"), done = put("fatto.pdf");
    // All three start as accepted, so what tells them apart at the next start is only what happens
    // to them below.
    for (const fs::path& file : {cancelled, stopped, done}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        ASSERT_TRUE(store::insert_watch_seen(*store, file, static_cast<std::uint64_t>(info.st_size),
                                             info.st_mtim.tv_sec, store::WatchSeenDecision::Accepted));
    }
    // The cancelled batch also held a file dropped by hand, never offered.
    const fs::path by_hand = dir / "a-mano.pdf";
    dir.write("a-mano.pdf", "%PDF-1.4");
    // Paths without a row are passed over: neither the file dropped by hand nor the one that no
    // longer exists gains one, as the rows at the end show.
    settle_cancelled_arrivals(*store, {cancelled.string(), by_hand.string(), (folder / "sparito.pdf").string()});
    tidied({done});
    // Clearing the history would take away the only proof that "fatto.pdf" was tidied. Its row
    // therefore changes from accepted to "tidied", and the file stays settled without the record.
    ASSERT_TRUE(store::clear_history_task(*store).has_value());

    EXPECT_EQ(offered_at_start(), std::vector<std::string>{stopped.string()});
    EXPECT_EQ(rows(), (std::vector<std::string>{"annullato.pdf declined", "fatto.pdf tidied", "fermato.pdf asked"}));
}

TEST_F(WatchedFolder, TwoHundredFiftyArrivalsMakeAQuestionOfTwoHundredThenOneOfFifty) {
    std::vector<fs::path> paths;
    // The files need not exist: queueing and handing over work on paths alone. The padded numbers
    // make it easy to see where the queue is cut, after f199.
    for (int i = 0; i < 250; ++i) paths.push_back(folder / fmt::format("f{:03}.pdf", i));
    update_notices(app, *shared, paths);
    clock->advance(5s);
    auto first = take_arrivals(app, *shared);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 200u);
    EXPECT_EQ(first->back(), folder / "f199.pdf");
    EXPECT_EQ(queued(), 50u);
    EXPECT_FALSE(take_arrivals(app, *shared));  // the first question still runs
    shared->asking = false;
    // No time has to pass for the rest: the 50 left over are already quiet, and only the running
    // question was holding them back.
    auto second = take_arrivals(app, *shared);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->front(), folder / "f200.pdf");
    EXPECT_EQ(second->size(), 50u);
}

TEST_F(WatchedFolder, OneFileIsAskedAboutInBothLanguagesAndTheAnswerIsRecorded) {
    struct Case {
        UiLanguage language;
        std::optional<const char*> answer;  // none: the 60 s pass
        const char* text;
        const char* row;
    };
    const Case cases[] = {
        {UiLanguage::Italian, "no", "È arrivato fattura.pdf in Scansioni: lo riordino?", "fattura.pdf declined"},
        {UiLanguage::English, "yes", "fattura.pdf arrived in Scansioni: shall I tidy it up?", "fattura.pdf accepted"},
        {UiLanguage::Italian, std::nullopt, "È arrivato fattura.pdf in Scansioni: lo riordino?", "fattura.pdf asked"},
    };
    // Counts the questions put so far. The answer is given with this number rather than the one on
    // the card, so the test also relies on ids running 1, 2, 3.
    std::uint64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        set_ui_language(c.language);
        // Each case uses the same file name, so both the row and the run's memory of it have to go
        // before it can be asked about again.
        forget("DELETE FROM watch_seen");
        taken.clear();
        const fs::path file = put("fattura.pdf");
        std::thread task = question({file});
        auto asked = shown();
        ASSERT_TRUE(asked);
        ++id;
        EXPECT_EQ(asked->text, c.text);
        const bool it = c.language == UiLanguage::Italian;
        EXPECT_EQ(asked->actions, (std::vector<ask::AskButton>{
                                      ask::ask_button("yes", it ? "Riordina" : "Tidy up"),
                                      ask::ask_button("no", it ? "No, grazie" : "No, thanks"),
                                      ask::ask_button("never", it ? "Non chiedere più" : "Don't ask again")}));
        EXPECT_EQ(rows(), std::vector<std::string>{"fattura.pdf asked"});  // written before the question
        if (c.answer) {
            ASSERT_TRUE(ask::answer_ask(*ask_state, id, *c.answer));
        } else {
            // The ask takes its 60 s from after it registered the question: move
            // the clock until the question is over.
            ASSERT_TRUE(eventually([&] {
                clock->advance(60s);
                return !ask::get_pending_ask(*ask_state).has_value();
            }));
        }
        task.join();
        EXPECT_EQ(rows(), std::vector<std::string>{c.row});
        // The tidy-up start is called for "yes" alone; "no" and the expired question leave `taken`
        // empty.
        EXPECT_EQ(taken.size(), std::string(c.row).ends_with("accepted") ? 1u : 0u);
        EXPECT_FALSE(shared->asking.load());
    }
    EXPECT_EQ(taken.size(), 0u);
}

TEST_F(WatchedFolder, SeveralFilesInTheDownloadFolderAndKnownOnesLeftOut) {
    const auto downloads = desktop::user_folder(desktop::UserFolder::Downloads);
    ASSERT_TRUE(downloads);
    folder = *downloads;
    fs::create_directories(folder);
    // With no folder chosen, the watched one is the download folder; `folder` was pointed there so
    // that the helpers work on the same place.
    state->config.value.watch.folder.reset();
    const fs::path known = put("vecchio.pdf");
    ASSERT_TRUE(store::insert_watch_seen(*store, known, 8, std::time(nullptr) - 60, store::WatchSeenDecision::Baseline));
    // Five paths, of which the known file and the missing one drop out: the question must count 3.
    std::vector<fs::path> paths{put("a.pdf"), put("b.pdf"), put("c.pdf"), known, folder / "gone.pdf"};
    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        set_ui_language(language);
        // Keeps the baseline row of the old file, so it stays known in the second language too
        // while the three new ones can be asked about again.
        forget("DELETE FROM watch_seen WHERE path <> '" + known.string() + "'");
        std::thread task = question(paths);
        auto asked = shown();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->text, language == UiLanguage::Italian ? "Sono arrivati 3 file nei Download: li riordino?"
                                                               : "3 files arrived in Downloads: shall I tidy them up?");
        ASSERT_TRUE(ask::answer_ask(*ask_state, asked->id, "yes"));
        task.join();
    }
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], (std::vector<std::string>{(folder / "a.pdf").string(), (folder / "b.pdf").string(),
                                                  (folder / "c.pdf").string()}));
    fs::remove_all(folder);
}

// The place in the question, as the desktop names the folder: only "Downloads" in
// the home folder has a name of each language's own.
TEST(ArrivalPlace, TheFolderIsNamedAsTheDesktopShowsIt) {
    // The home is passed in, so the cases do not depend on the machine's own.
    const fs::path home = "/home/anna";
    struct Case {
        const char* what;
        std::optional<fs::path> folder;
        std::optional<fs::path> home;
        const char* italian;
        const char* english;
    };
    // The folder is compared with "Downloads" in the home after its path is tidied, so
    // "/home/anna/./Downloads" matches. Everywhere else the last part of the path is used as it
    // stands in both languages, and without a home there is nothing to match.
    const Case cases[] = {
        {"no folder", std::nullopt, home, "nella cartella sorvegliata", "in the watched folder"},
        {"Downloads in the home", home / "Downloads", home, "nei Download", "in Downloads"},
        {"written another way", fs::path("/home/anna/./Downloads"), home, "nei Download", "in Downloads"},
        {"an Italian desktop's download folder", home / "Scaricati", home, "in Scaricati", "in Scaricati"},
        {"Downloads elsewhere", fs::path("/media/anna/chiavetta/Downloads"), home, "in Downloads", "in Downloads"},
        {"no home", home / "Downloads", std::nullopt, "in Downloads", "in Downloads"},
    };
    for (const Case& c : cases) {
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(arrival_place_text(c.folder, c.home), c.italian) << c.what;
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(arrival_place_text(c.folder, c.home), c.english) << c.what;
    }
    // The language is global and this test has no fixture around it, so it puts Italian back
    // itself.
    set_ui_language(UiLanguage::Italian);
}

TEST_F(WatchedFolder, NothingIsAskedWhenEveryFileIsKnownOrGone) {
    const fs::path file = put("a.pdf");
    ASSERT_TRUE(store::insert_watch_seen(*store, file, 8, std::time(nullptr) - 60, store::WatchSeenDecision::Declined));
    // Three reasons to leave a path out: it is already declined, it does not exist, or it is a
    // folder and not a file.
    std::thread task = question({file, folder / "missing.pdf", folder});
    task.join();
    EXPECT_FALSE(ask::get_pending_ask(*ask_state));
    // The flag has to drop even when no card was shown; left up, it would keep take_arrivals from
    // handing over anything more.
    EXPECT_FALSE(shared->asking.load());
}

TEST_F(WatchedFolder, TidyingUpWhileThePetStaysBusyGivesUpAfterAHundredTries) {
    const fs::path file = put("a.pdf");
    int calls = 0;
    const auto before = clock->now();
    std::thread task = question({file}, [&] {
        ++calls;
        return tidy::DropOutcome::Busy;
    });
    auto asked = shown();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(ask::answer_ask(*ask_state, asked->id, "yes"));
    task.join();
    EXPECT_EQ(calls, 100);
    // A hundred tries have 99 waits of 3 s between them, 297 s in all, spent on the fixture's
    // clock and not in real time.
    EXPECT_EQ(clock->now() - before, 99 * 3s);
    // Giving up does not settle the file: still "asked", it can be offered at the next start.
    EXPECT_EQ(rows(), std::vector<std::string>{"a.pdf asked"});
    EXPECT_TRUE(logged(LogLevel::Warn, "cartella sorvegliata: la ketta è rimasta occupata, riordino non partito"));
    EXPECT_EQ(said(), std::vector<std::string>{
                          "Ero occupata e non sono riuscita a prendere i file arrivati: trascinameli quando vuoi."});
}

TEST_F(WatchedFolder, TidyingUpStartsOnceThePetIsFreeAndARefusalStaysAsked) {
    const fs::path file = put("a.pdf");
    int calls = 0;
    // Busy, Busy, Started: the third call ends the retries.
    std::thread task = question({file}, [&] { return ++calls < 3 ? tidy::DropOutcome::Busy : tidy::DropOutcome::Started; });
    auto asked = shown();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(ask::answer_ask(*ask_state, asked->id, "yes"));
    task.join();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(rows(), std::vector<std::string>{"a.pdf accepted"});

    const fs::path other = put("b.pdf");
    // The same thread object is reused, which is allowed only because the first question has been
    // joined; assigning over a running thread ends the process.
    task = question({other}, [] { return tidy::DropOutcome::Refused; });
    asked = shown();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(ask::answer_ask(*ask_state, asked->id, "yes"));
    task.join();
    // Accepted is written when the tidy-up really started, not when "Riordina" was pressed.
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.pdf accepted", "b.pdf asked"}));
}

TEST_F(WatchedFolder, WhenTheQuestionCannotBePutTheBubbleSaysToDragThem) {
    // With no ask state registered the question cannot be shown, so these threads end by
    // themselves and are joined without an answer.
    ask::clear_ask_state_for_tests();
    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        set_ui_language(language);
        forget("DELETE FROM watch_seen");
        question({put("a.pdf"), put("b.pdf")}).join();
        question({put("c.pdf")}).join();
    }
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{
                          "Sono arrivati 2 file in Scansioni: se vuoi riordinarli, trascinali su di me.",
                          "È arrivato c.pdf in Scansioni: se vuoi riordinarlo, trascinalo su di me.",
                          "2 files arrived in Scansioni: if you want them tidied up, drag them onto me.",
                          "c.pdf arrived in Scansioni: if you want it tidied up, drag it onto me."}));
    // The files were only mentioned in a bubble and nobody answered, so they stay "asked" and not
    // declined.
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.pdf asked", "b.pdf asked", "c.pdf asked"}));
    EXPECT_TRUE(logged(LogLevel::Warn, "cartella sorvegliata: stato delle domande assente"));
    // The registration is global; it is put back for whatever uses it after this test.
    ask::register_ask_state(ask_state);
}

TEST_F(WatchedFolder, DontAskAgainSwitchesWatchingOffInConfigJson) {
    start_watching(handle);
    ASSERT_TRUE(watching());
    // The file arrives after the baseline was taken, or it would already be known and no question
    // would be put.
    std::thread task = question({put("a.pdf")});
    auto asked = shown();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(ask::answer_ask(*ask_state, asked->id, "never"));
    task.join();
    EXPECT_EQ(rows(), std::vector<std::string>{"a.pdf declined"});
    EXPECT_FALSE(watching());
    // The choice has to reach both the settings in memory and config.json; with only the first,
    // watching would be on again at the next start.
    EXPECT_FALSE(core::copy_settings(*state).watch.enabled);
    EXPECT_NE(brivo::testing::read_all(state->paths.config_path).find("\"enabled\": false"), std::string::npos);
    EXPECT_EQ(said(), std::vector<std::string>{
                          "Va bene, non guardo più quella cartella. Puoi riaccenderla dalle Impostazioni."});
}

TEST_F(WatchedFolder, DontAskAgainWithAnUnwritableConfigKeepsWatching) {
    // Writing config.json fails because a directory has its name.
    fs::create_directories(state->paths.config_path);  // a folder where the file should be
    start_watching(handle);
    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        set_ui_language(language);
        // A different file for each language: the first one has been offered in this run and would
        // not be asked about a second time.
        std::thread task = question({put(language == UiLanguage::Italian ? "a.pdf" : "b.pdf")});
        auto asked = shown();
        ASSERT_TRUE(asked);
        ASSERT_TRUE(ask::answer_ask(*ask_state, asked->id, "never"));
        task.join();
    }
    EXPECT_TRUE(watching());
    // The failed save leaves the settings in memory untouched too, so the running watcher, the
    // settings and the bubble agree.
    EXPECT_TRUE(core::copy_settings(*state).watch.enabled);
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{
                          "Impossibile salvare la scelta di non chiedere più sul disco. Continuo a guardare quella "
                          "cartella: puoi spegnerla dalle Impostazioni.",
                          "Couldn't save your choice not to be asked again to the disk. I'll keep watching that "
                          "folder: you can turn it off in Settings."}));
    EXPECT_EQ(sent("kessa://say")[0]["mood"], "error");
}

TEST_F(WatchedFolder, OptingOutWhenWatchingIsAlreadyOffWritesNothing) {
    state->config.value.watch.enabled = false;
    // Nothing to change counts as success, and config.json is not even created.
    ASSERT_TRUE(notices::save_watch_opt_out(handle));
    EXPECT_FALSE(fs::exists(state->paths.config_path));
}

}  // namespace
}  // namespace brivo::notices::testing
