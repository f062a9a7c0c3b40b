// Demo mode in the real program under Xvfb, with a file manager of the tests'
// own on the session bus: an English demo on an Italian system fills
// "Documents/To tidy up" with the seven samples, says the hint naming that
// folder, has the file manager show it, seeds the demo archive and logs the
// count; a second start finds exactly seven files again. A copy of the
// program without the PDF engine logs why and still says the hint over an
// empty inbox.
#include "desktop_file_manager.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

const std::set<std::string> kEnglishSamples{
    "invoice_0187.pdf",      "electricity_bill_september.pdf", "tenancy_agreement_linden.pdf",
    "plumber_receipt.pdf",   "car_insurance_renewal.pdf",      "lake_hotel_booking.pdf",
    "school_trip_letter.pdf"};

const std::string kEnglishHint =
    "Demo mode: everything here is made up, none of your documents. Drag me the ones in the \"To tidy up\" folder.";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
    return names;
}

// A file URI as the platform sends it (the test's paths hold no other character to escape).
std::string file_uri(const fs::path& path) {
    std::string uri = "file://";
    for (char c : path.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri;
}

class DemoMode : public ::testing::Test {
protected:
    DemoMode() { ::setenv("DBUS_SESSION_BUS_ADDRESS", session.display().bus_address().c_str(), 1); }

    void start(const std::string& program = {}) {
        brivo = &session.launch({.args = {"--demo=en"}, .env = {"LANGUAGE=it"},
                                 .program = program, .probe = true});
        probe.emplace(session.probe_socket(), 90s);
    }

    void stop() {
        ASSERT_TRUE(wait_until_handles(brivo->pid(), SIGTERM, 30s));
        brivo->signal(SIGTERM);
        auto status = brivo->wait_exit(60s);
        ASSERT_TRUE(status) << "still running after SIGTERM";
        EXPECT_TRUE(status->clean()) << status->describe();
        EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
        probe.reset();
    }

    ::testing::AssertionResult bubble_says(const std::string& line) {
        const bool said = probe->wait_until(
            "bubble",
            "const b = document.querySelector('.bubble'); return b.classList.contains('shown') && "
            "b.querySelector('.sr-only').textContent === " +
                json(line).dump() + ";",
            60s);
        if (said) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << probe->eval("bubble", "return document.querySelector('.bubble').outerHTML").value.dump();
    }

    // One number from the demo archive, read with the sqlite3 command.
    std::string archive_answer(const std::string& sql) {
        const Finished done = session.run({.args = {(data / "brivo.db").string(), sql}, .program = "sqlite3"});
        EXPECT_TRUE(done.clean()) << done.describe();
        return done.out;
    }

    Session session;
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;
    fs::path data = session.tmp_dir() / "Brivo-demo" / "data";
    fs::path documents = data / "Documents";
    fs::path inbox = documents / "To tidy up";
};

TEST_F(DemoMode, AnEnglishDemoOnAnItalianSystemFillsShowsAndSeedsItsInbox) {
    FakeFileManager file_manager;
    start();
    EXPECT_EQ(names_in(inbox), kEnglishSamples);
    EXPECT_TRUE(bubble_says(kEnglishHint));
    ASSERT_TRUE(eventually([&] { return !file_manager.shown().empty(); })) << "the file manager was never asked";
    EXPECT_EQ(file_manager.shown(), std::vector<std::string>{file_uri(inbox)});

    EXPECT_EQ(archive_answer("SELECT group_concat(due_time || '|' || origin, ',') FROM "
                             "(SELECT ifnull(due_time, '-') AS due_time, origin FROM reminders ORDER BY id)"),
              "18:30|manual,-|manual,-|manual,-|manual\n");
    EXPECT_EQ(archive_answer("SELECT count(*) FROM notes"), "3\n");
    const std::string log = read_text(data / "logs" / "brivo.log");
    EXPECT_NE(log.find("[INFO][brivo_lib] demo: 7 documenti finti in " + documents.string() + "\n"), std::string::npos)
        << log;
    stop();

    // The next demo start empties the data folder and writes the seven again.
    start();
    EXPECT_EQ(names_in(inbox), kEnglishSamples);
    EXPECT_EQ(archive_answer("SELECT count(*) FROM reminders"), "4\n");
    stop();
}

TEST_F(DemoMode, WithoutTheEngineLibraryTheHintComesOverAnEmptyInbox) {
    // The program and its resources, but not the engine, in a folder of their own.
    const fs::path program = program_under_test();
    const fs::path copy = session.root() / "copy";
    fs::create_directories(copy);
    place_program(program, copy / "brivo");
    fs::copy(program.parent_path() / "resources", copy / "resources", fs::copy_options::recursive);
    fs::remove(copy / "resources" / "libbrivo-pdf.so");

    start((copy / "brivo").string());
    EXPECT_TRUE(bubble_says(kEnglishHint));
    EXPECT_TRUE(fs::is_directory(inbox));
    EXPECT_TRUE(names_in(inbox).empty());
    const std::string log = read_text(data / "logs" / "brivo.log");
    EXPECT_NE(log.find("[ERROR][brivo_lib] demo: documenti finti non creati: errore pdfium: impossibile caricare "
                       "pdfium da " +
                       (copy / "libbrivo-pdf.so").string() + ": "),
              std::string::npos)
        << log;
    stop();
}

}  // namespace
}  // namespace brivo::e2e
