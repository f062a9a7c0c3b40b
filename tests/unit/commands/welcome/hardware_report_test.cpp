// The hardware report: the recommendation table over the fake platform (which
// can report a GPU), the rows' blocks, space and errors, the download's progress
// and one whole report.
#include "welcome_fixture.h"

#include "llm/model_files.h"

#include <gtest/gtest.h>

namespace brivo::commands {
namespace {

using namespace std::chrono_literals;
using testing::big_entry;
using testing::small_entry;
namespace fs = std::filesystem;

// Adds nothing to the shared fixture and gives the suite its name. A test that calls report()
// first registers a state, because the report is built from that state and from the fake
// platform's script.
class HardwareReportTest : public testing::WelcomeFixture {};

// Binary gigabyte, 1073741824 bytes. The ull suffix keeps products such as 32 * GiB in 64 bits,
// and the sentences print these units as "GB".
constexpr std::uint64_t GiB = 1ull << 30;

// One computer with its settings, and what the report must say about it. The two sentences are
// compared whole, so wording, decimal mark and rounding are all pinned.
struct RecommendationCase {
    const char* name;
    // Bytes of total memory. Zero stands for memory that couldn't be read, which is a different
    // case from too little memory.
    std::uint64_t memory;
    // What the platform's probe would find. A portable row may hold a GPU here that the report
    // then leaves out.
    std::optional<desktop::GpuInfo> gpu;
    bool portable;
    // Sets the GPU mode to Off, and is also the value expected in the report's gpu_off.
    bool gpu_setting_off;
    const char* recommended;  // null: none
    const char* italian;
    const char* english;
};

// The order of the rules shows where two of them apply at once: a portable copy with 4 GiB gets
// the low-memory sentence, so memory is judged before portability, and a portable copy with 32 GiB
// and a good GPU still gets the small model, so portability is judged before the GPU.
TEST_F(HardwareReportTest, RecommendationFollowsTheFirstMatchingLineInBothLanguages) {
    // 7346395552 is the smallest GPU memory that passes: the big model's 5198911904 bytes plus 2
    // GiB (2147483648). The blanks around the name must be gone in the expected sentences.
    const desktop::GpuInfo radeon{" Radeon Pro ", 7346395552, false};
    // One byte under the bound. It still rounds to 6.8, which is why the refusal below reads "has
    // 6.8 GB" and "needs at least 6.8 GB" in the same breath.
    const desktop::GpuInfo small_radeon{"Radeon Pro", 7346395551, false};
    // The last field marks memory shared with the processor, which selects the sentence about
    // shared memory instead of the one giving the card's own size.
    const desktop::GpuInfo apple{"Apple M2 Pro", 32 * GiB, true};
    // A name made of blanks counts as no name, so the sentence goes straight from the graphics
    // card to its size.
    const desktop::GpuInfo nameless{"  ", 8 * GiB, false};
    // The bounds are tried from both sides, one byte apart: 5.5 GiB is 5905580032 and 14.5 GiB is
    // 15569256448. The sentences speak of 6 and 16 GB while the comparison uses these lower
    // values, so a computer with 14.5 GiB already qualifies for the big model. One byte less still
    // prints as 14.5, because sizes are rounded to one decimal.
    const RecommendationCase cases[] = {
        {"memory unreadable", 0, std::nullopt, false, false, "ministral-3b",
         "Non riesco a leggere la memoria di questo computer: per prudenza consiglio Ministral 3 3B, che va bene ovunque.",
         "I can't read this computer's memory: to be safe I recommend Ministral 3 3B, which works everywhere."},
        {"4 GiB", 4 * GiB, std::nullopt, false, false, nullptr,
         "Questo computer ha 4 GB di memoria: sotto i 6 GB un modello lo rallenterebbe troppo, quindi il riordino resta spento.",
         "This computer has 4 GB of memory: below 6 GB a model would slow it down too much, so tidying up stays off."},
        {"one byte below 5.5 GiB", 5905580031, std::nullopt, false, false, nullptr,
         "Questo computer ha 5,5 GB di memoria: sotto i 6 GB un modello lo rallenterebbe troppo, quindi il riordino resta spento.",
         "This computer has 5.5 GB of memory: below 6 GB a model would slow it down too much, so tidying up stays off."},
        {"portable below 5.5 GiB", 4 * GiB, std::nullopt, true, false, nullptr,
         "Questo computer ha 4 GB di memoria: sotto i 6 GB un modello lo rallenterebbe troppo, quindi il riordino resta spento.",
         "This computer has 4 GB of memory: below 6 GB a model would slow it down too much, so tidying up stays off."},
        {"exactly 5.5 GiB", 5905580032, std::nullopt, false, false, "ministral-3b",
         "Con 5,5 GB di memoria il modello giusto è Ministral 3 3B: Ministral 3 8B ne vuole almeno 16 GB.",
         "With 5.5 GB of memory the right model is Ministral 3 3B: Ministral 3 8B needs at least 16 GB."},
        {"portable 32 GiB", 32 * GiB, radeon, true, false, "ministral-3b",
         "Nella versione portatile parto da Ministral 3 3B, che gira bene su quasi tutti i computer. Ministral 3 8B si può scegliere a mano.",
         "In the portable version I start with Ministral 3 3B, which runs well on almost any computer. Ministral 3 8B can be chosen by hand."},
        {"one byte below 14.5 GiB", 15569256447, radeon, false, false, "ministral-3b",
         "Con 14,5 GB di memoria il modello giusto è Ministral 3 3B: Ministral 3 8B ne vuole almeno 16 GB.",
         "With 14.5 GB of memory the right model is Ministral 3 3B: Ministral 3 8B needs at least 16 GB."},
        {"14.5 GiB without GPU", 15569256448, std::nullopt, false, false, "ministral-3b",
         "14,5 GB di memoria ma nessuna scheda video adatta: sul solo processore Ministral 3 8B sarebbe troppo lento. Consiglio Ministral 3 3B.",
         "14.5 GB of memory but no suitable graphics card: on the processor alone Ministral 3 8B would be too slow. I recommend Ministral 3 3B."},
        {"14.5 GiB with the GPU turned off", 15569256448, radeon, false, true, "ministral-3b",
         "14,5 GB di memoria, ma la scheda video non ha funzionato con il modello (o è spenta in config.json): sul solo processore Ministral 3 8B sarebbe troppo lento. Consiglio Ministral 3 3B.",
         "14.5 GB of memory, but the graphics card didn't work with the model (or it's turned off in config.json): on the processor alone Ministral 3 8B would be too slow. I recommend Ministral 3 3B."},
        {"GPU one byte short", 32 * GiB, small_radeon, false, false, "ministral-3b",
         "32 GB di memoria, ma la scheda video Radeon Pro ha 6,8 GB: per Ministral 3 8B ne servono almeno 6,8 GB. Consiglio Ministral 3 3B.",
         "32 GB of memory, but the graphics card Radeon Pro has 6.8 GB: Ministral 3 8B needs at least 6.8 GB. I recommend Ministral 3 3B."},
        {"GPU just enough", 15569256448, radeon, false, false, "ministral-8b",
         "14,5 GB di memoria e la scheda video Radeon Pro con 6,8 GB: questo computer regge Ministral 3 8B, il modello più capace.",
         "14.5 GB of memory and the graphics card Radeon Pro with 6.8 GB: this computer can handle Ministral 3 8B, the most capable model."},
        {"GPU without a name", 16 * GiB, nameless, false, false, "ministral-8b",
         "16 GB di memoria e la scheda video con 8 GB: questo computer regge Ministral 3 8B, il modello più capace.",
         "16 GB of memory and the graphics card with 8 GB: this computer can handle Ministral 3 8B, the most capable model."},
        {"unified memory", 32 * GiB, apple, false, false, "ministral-8b",
         "32 GB di memoria condivisa con la grafica Apple M2 Pro: questo computer regge Ministral 3 8B, il modello più capace.",
         "32 GB of memory shared with the graphics Apple M2 Pro: this computer can handle Ministral 3 8B, the most capable model."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings::Config settings;
        if (c.gpu_setting_off) settings.llm.gpu = settings::GpuMode::Off;
        // Memory, settings and the portable folder go in at registration, so each row needs a
        // state of its own.
        register_state(settings, c.memory, [&](core::AppStateSetup& setup) {
            if (c.portable) setup.paths.portable_root_dir = dir / "stick";
        });
        // The fake platform outlives the row, so the GPU is assigned even when the row has none;
        // otherwise the previous row's card would stay in place.
        platform.update([&](desktop::FakeScript& s) { s.hardware.gpu = c.gpu; });
        // Both languages are asked of the same state, which shows that the sentence is chosen when
        // the report is built and not when the state is registered.
        for (const UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
            set_ui_language(language);
            const auto json = report();
            EXPECT_EQ(json["reason"], language == UiLanguage::Italian ? c.italian : c.english);
            // A null pointer can't become a JSON string, so "none" is compared with a
            // default-built json, which is null.
            EXPECT_EQ(json["recommended"], c.recommended ? nlohmann::json(c.recommended) : nlohmann::json());
            EXPECT_EQ(json["gpu_off"], c.gpu_setting_off);
            // The probe's GPU stays in `mem` even when the model may not use it; portable runs probe none.
            EXPECT_EQ(json["mem"]["gpu"].is_null(), !c.gpu || c.portable);
            // The flag on the rows must agree with the top-level id: one row carries it, or none
            // when nothing is recommended.
            for (const auto& row : json["models"])
                EXPECT_EQ(row["recommended"], c.recommended && row["id"] == c.recommended) << row["id"];
            // Unreadable memory isn't low memory, hence the test against zero. The upper bound is
            // exclusive: exactly 5.5 GiB is enough.
            EXPECT_EQ(json["low_ram"], c.memory > 0 && c.memory < 5905580032);
        }
        // Undo the English pass by hand, then drop the state so that the next row can register its
        // own.
        set_ui_language(UiLanguage::Italian);
        core::clear_app_state_for_tests();
    }
}

// Two separate marks count as "off": a failure remembered in the settings and one seen during this
// run. Each is tried without the other.
TEST_F(HardwareReportTest, GpuThatFailedCountsAsOffFromTheSettingOrThisRun) {
    settings::Config settings;
    settings.llm.gpu_failed = true;
    register_state(settings, 32 * GiB);
    platform.update([](desktop::FakeScript& s) { s.hardware.gpu = desktop::GpuInfo{"Radeon", 16 * GiB, false}; });
    EXPECT_EQ(report()["gpu_off"], true);
    // Fresh settings forget the saved failure while the platform keeps its 16 GiB card, so the big
    // model is recommended again before the second mark is set.
    core::clear_app_state_for_tests();
    register_state(settings::Config{}, 32 * GiB);
    EXPECT_EQ(report()["recommended"], "ministral-8b");
    // Set on the live state without registering again: the next report must pick it up.
    state_->llm.gpu_failed_run = true;
    const auto json = report();
    EXPECT_EQ(json["gpu_off"], true);
    EXPECT_EQ(json["recommended"], "ministral-3b");
    // No GPU at all: never "off".
    platform.update([](desktop::FakeScript& s) { s.hardware.gpu.reset(); });
    // The run's failure mark is still set here, so the missing card alone turns the flag back to
    // false.
    EXPECT_EQ(report()["gpu_off"], false);
}

// A FAT32 file can't reach 4 GiB. The big model's 5198911904 bytes don't fit and the small model's
// 2147023008 do, so the same folder blocks one row and not the other.
TEST_F(HardwareReportTest, FatVolumesBlockOnlyTheBigModelAndLowMemoryBlocksIt) {
    register_state(settings::Config{}, 32 * GiB);
    // The padded " fat32 " shows that the name is trimmed for the comparison, while the report
    // repeats it exactly as the platform gave it.
    for (const char* type : {"msdos", "vfat", " fat32 "}) {
        SCOPED_TRACE(type);
        platform.update([&](desktop::FakeScript& s) { s.filesystem_types[state_->paths.models_dir] = type; });
        const auto json = report();
        EXPECT_EQ(json["file_system"], type);
        EXPECT_TRUE(json["models"][0]["blocked"].is_null());
        EXPECT_EQ(json["models"][1]["blocked"],
                  "La cartella dei modelli è su un disco FAT32, che non contiene file oltre i 4 GB: per Ministral 3 8B "
                  "serve un disco in exFAT o NTFS.");
    }
    // Clears the block, and stays in force for the memory checks below, so the sentences seen
    // there can't come from the file system.
    platform.update([&](desktop::FakeScript& s) { s.filesystem_types[state_->paths.models_dir] = "exfat"; });
    EXPECT_TRUE(report()["models"][1]["blocked"].is_null());

    core::clear_app_state_for_tests();
    // Total memory is fixed at registration, so another amount needs another state.
    register_state(settings::Config{}, 4 * GiB);
    auto json = report();
    // With 4 GiB nothing is recommended, yet the small model isn't blocked: a row's block and the
    // advice are separate answers.
    EXPECT_TRUE(json["models"][0]["blocked"].is_null());
    EXPECT_EQ(json["models"][1]["blocked"], "Servono almeno 16 GB di memoria (qui 4 GB).");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(report()["models"][1]["blocked"], "At least 16 GB of memory needed (here 4 GB).");
    // Memory unreadable: nothing is blocked for memory.
    core::clear_app_state_for_tests();
    register_state(settings::Config{}, 0);
    EXPECT_TRUE(report()["models"][1]["blocked"].is_null());
}

// Space needed is the model's size, less the bytes that can be kept, plus a reserve of 209715200
// bytes. The bytes kept are those the marker vouches for, capped by the partial file's length; a
// marker that can't be read as a count keeps nothing.
TEST_F(HardwareReportTest, NeededSpaceTrustsTheMarkerOnlyWhenItReadsAsACount) {
    register_state(settings::Config{});
    const auto& big = big_entry();
    const std::string part = std::string(big.file_name) + ".part";
    // 1000 bytes on disk, so a marker of 600 keeps 600 and a marker of 5000 keeps 1000.
    sparse_file(part, 1000);
    // The figure for a download from scratch: 5198911904 + 209715200 = 5408627104.
    const std::uint64_t whole = big.size + 209715200;
    const struct {
        // The marker's raw text; no value means that no marker file is written. Surrounding blanks
        // and a leading plus are accepted, but a plus without digits, letters among the digits and
        // a count too large for 64 bits are not.
        std::optional<std::string> marker;
        std::uint64_t needed;
    } cases[] = {
        {" 600\n", big.size - 600 + 209715200},
        {"+600", big.size - 600 + 209715200},
        {"5000", big.size - 1000 + 209715200},  // never more than the partial file holds
        {"+", whole},
        {"6OO", whole},
        {"18446744073709551616", whole},  // 2^64 overflows
        {std::nullopt, whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker.value_or("(missing)"));
        // The previous row's marker has to go, or the "(missing)" row would find one. Removing a
        // file that isn't there is not an error.
        fs::remove(state_->paths.models_dir / (part + ".ok"));
        if (c.marker) write_model_file(part + ".ok", *c.marker);
        const auto row = report()["models"][1];
        // The partial size shown is the file's length whatever the marker says; the marker changes
        // just the space needed.
        EXPECT_EQ(row["partial"], 1000);
        EXPECT_EQ(row["needed_space"], c.needed);
    }
    // Present: nothing needed, and nothing partial for the small model.
    sparse_file(std::string(small_entry().file_name), small_entry().size);
    const auto row = report()["models"][0];
    EXPECT_EQ(row["present"], true);
    EXPECT_EQ(row["needed_space"], 0);
    EXPECT_EQ(row["partial"], 0);
    // A marker above the model's size counts as nothing kept.
    EXPECT_EQ(needed_space(state_->paths.models_dir, big, big.size + 1), whole);
}

// A failure is kept once for the whole application, together with the digest it concerns, and the
// report hands it to the row with that digest.
TEST_F(HardwareReportTest, LastErrorBelongsToTheRowWhoseDigestMatchesInAnyCase) {
    register_state(settings::Config{});
    std::string upper(big_entry().sha256);
    // toupper is undefined for negative values, and a plain char may be negative, hence the cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    {
        // The inner block releases the lock before report() reads the failure.
        std::lock_guard lock(state_->download_failure.mutex);
        state_->download_failure.value = std::make_pair(upper, "Non riesco a scaricare il mio cervello.");
    }
    const auto json = report();
    EXPECT_TRUE(json["models"][0]["last_error"].is_null());
    EXPECT_EQ(json["models"][1]["last_error"], "Non riesco a scaricare il mio cervello.");
}

// The report recognises a model by its digest. One that matches no table row makes the model
// custom, leaves both rows inactive and gives the download its own id.
TEST_F(HardwareReportTest, CustomModelHasNoActiveRowAndItsDownloadIsPersonalizzato) {
    settings::Config settings;
    // Has the length of a real digest but matches neither table entry.
    settings.model.sha256 = std::string(64, 'a');
    register_state(settings);
    plant_download(settings.model.sha256, 10, 100);
    auto json = report();
    EXPECT_EQ(json["custom_model"], true);
    EXPECT_EQ(json["models"][0]["active"], false);
    EXPECT_EQ(json["models"][1]["active"], false);
    EXPECT_EQ(json["download"]["id"], "personalizzato");

    // A hand-edited digest of a table model, in upper case and with blanks, is that model.
    std::string upper = "  " + std::string(big_entry().sha256) + "\n";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    settings.model.sha256 = upper;
    // The edited settings reach the state through registration, so it is dropped and built again.
    core::clear_app_state_for_tests();
    register_state(settings);
    plant_download(upper);
    json = report();
    EXPECT_EQ(json["custom_model"], false);
    EXPECT_EQ(json["models"][1]["active"], true);
    EXPECT_EQ(json["download"]["id"], "ministral-8b");
}

// The view is computed from the record and a time passed in, so the clock is simulated by adding
// seconds to the start and the test needn't sleep. Speed is the bytes gained since the sample
// divided by the time since then.
TEST_F(HardwareReportTest, SpeedAndTimeLeftOnlyAfterThreeSecondsOfAnUnbrokenTransfer) {
    core::DownloadRecord record;
    record.model.sha256 = std::string(small_entry().sha256);
    record.total = 10000000;
    record.done = 4000000;
    const auto start = Clock::now();
    record.sample_time = start;
    // The sample starts at 1 MB, so just the 3 MB received after it count towards the speed, not
    // the whole 4 MB done.
    record.sample_bytes = 1000000;

    auto view = download_progress_view(record, start + 2s);
    EXPECT_EQ(view.id, "ministral-3b");
    EXPECT_FALSE(view.eta_secs);
    EXPECT_FALSE(view.speed_bps);

    // The bound is inclusive: at exactly three seconds, 3000000 / 3 gives 1000000 bytes a second,
    // and the 6000000 bytes left take 6 seconds.
    view = download_progress_view(record, start + 3s);
    ASSERT_TRUE(view.speed_bps);
    EXPECT_EQ(*view.speed_bps, 1000000u);
    EXPECT_EQ(*view.eta_secs, 6u);

    view = download_progress_view(record, start + 7s);  // 3 MB in 7 s: 6 MB left take 14 s
    // 3000000 / 7 is 428571.4, cut to whole bytes.
    EXPECT_EQ(*view.speed_bps, 428571u);
    EXPECT_EQ(*view.eta_secs, 14u);

    // While a retry is under way both figures disappear, although time and bytes would be enough
    // to compute them.
    record.retrying = true;
    view = download_progress_view(record, start + 10s);
    EXPECT_TRUE(view.retrying);
    EXPECT_FALSE(view.eta_secs);
    EXPECT_FALSE(view.speed_bps);

    record.retrying = false;
    record.done = record.total + 5;  // done above total: nothing left
    // The remainder stops at zero instead of going below it when more bytes arrived than
    // announced.
    view = download_progress_view(record, start + 10s);
    EXPECT_EQ(*view.eta_secs, 0u);

    // Without a sample time there is nothing to measure from.
    record.sample_time.reset();
    EXPECT_FALSE(download_progress_view(record, start + 10s).speed_bps);
    record.sample_time = start;
    // A gain of zero would mean a speed of zero, and no time left could be derived from it.
    record.done = record.sample_bytes;  // nothing gained yet
    EXPECT_FALSE(download_progress_view(record, start + 10s).speed_bps);
}

// A disk that can't be queried costs the report one field, which becomes null, and leaves a
// warning; the command itself doesn't fail.
TEST_F(HardwareReportTest, FreeSpaceFailureIsLoggedAndTheReportStillBuilt) {
    register_state(settings::Config{});
    platform.update([](desktop::FakeScript& s) { s.free_space_error = IoError::other("disco sparito"); });
    const auto json = report();
    EXPECT_TRUE(json["free_space"].is_null());
    EXPECT_TRUE(json["file_system"].is_null());
    EXPECT_TRUE(logged(LogLevel::Warn, "spazio libero dei modelli: disco sparito"));
}

// Compares the serialised text, so key order, nulls and number formats are pinned along with the
// values.
TEST_F(HardwareReportTest, GoldenReport) {
    settings::Config settings;
    // Permission for low memory is passed on as it is, even though 16 GiB isn't low: the two flags
    // in the expected text differ.
    settings.hardware.allow_low_ram = true;
    register_state(settings, 17179869184);
    platform.update([&](desktop::FakeScript& s) {
        s.hardware.available_ram = 8589934592;
        s.free_space = 50000000000;
        s.filesystem_types[state_->paths.models_dir] = "ext4";
    });
    sparse_file(std::string(small_entry().file_name), small_entry().size);
    sparse_file(std::string(big_entry().file_name) + ".part", 1000);
    // 600 of the 1000 partial bytes are vouched for, hence 5198911904 - 600 + 209715200 =
    // 5408626504 in the expected text.
    write_model_file(std::string(big_entry().file_name) + ".part.ok", "600");
    plant_download(std::string(big_entry().sha256), 1000, 5198911904);

    // Adjacent raw strings are joined by the compiler, so the expected text has no line breaks.
    const std::string expected = R"({"mem":{"total_ram":17179869184,"available_ram":8589934592,"gpu":null},)"
        R"("gpu_off":false,"portable":false,"file_system":"ext4","free_space":50000000000,"models":[)"
        R"({"id":"ministral-3b","label":"Ministral 3 3B","size":2147023008,"license":"Apache-2.0","present":true,)"
        R"("active":true,"recommended":true,"blocked":null,"partial":0,"needed_space":0,"last_error":null},)"
        R"({"id":"ministral-8b","label":"Ministral 3 8B","size":5198911904,"license":"Apache-2.0","present":false,)"
        R"("active":false,"recommended":false,"blocked":null,"partial":1000,"needed_space":5408626504,"last_error":null}],)"
        R"("recommended":"ministral-3b","reason":"16 GB di memoria ma nessuna scheda video adatta: sul solo processore )"
        R"(Ministral 3 8B sarebbe troppo lento. Consiglio Ministral 3 3B.","low_ram":false,"allow_low_ram":true,)"
        R"("custom_model":false,"download":{"id":"ministral-8b","done":1000,"total":5198911904,"eta_secs":null,)"
        R"("speed_bps":null,"retrying":false}})";
    auto built = commands::build_hardware_report(app, *state_);
    ASSERT_TRUE(built);
    EXPECT_EQ(hardware_report_json(*built).dump(), expected);
}

// Blanks around the digest and letter case are ignored, but the whole text must match: "abc" isn't
// accepted as the beginning of "abcd".
TEST(ModelDigest, TrimmedAndCaseBlind) {
    EXPECT_TRUE(llm::same_model_digest(" ABC\n", "abc"));
    EXPECT_FALSE(llm::same_model_digest("abd", "abc"));
    EXPECT_FALSE(llm::same_model_digest("abc", "abcd"));
}

}  // namespace
}  // namespace brivo::commands
