// The welcome window in the real program under Xvfb, opened by the probe, on a
// computer the test makes a 32 GB or a 4 GB one (BRIVO_TEST_MEMINFO):
//  - 32 GB, the small model's file on disk but the big one configured: step 3
//    reads "serve almeno 6 GB, qui 32 GB · va bene", "Inizia" switches to the
//    small model, the second "Inizia" closes the window, records the end of the
//    welcome and the pet greets; the settings' links reach the recorder
//    application (the shipped README for "site", the licences folder);
//  - 4 GB: the low-memory note, "non basta", only "Indietro" and "Inizia", and
//    the low-memory greeting.
// Each step's title takes the focus without a focus ring until a key is pressed
// (Tab and Enter through xdotool: then step 2's title shows it).
// A download with live progress is left to the page and command tests: a
// built-in model's download can only come from its pinned address.
#include "desktop_file_manager.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kSmallFile = "Ministral-3-3B-Instruct-2512-Q4_K_M.gguf";
constexpr std::uint64_t kSmallSize = 2147023008;
constexpr const char* kSmallDigest = "9ed150d4367e68df0ac8e1540f6ddc65b42d0ee26378329d1ecbca60f93fc5f8";
constexpr const char* kBigModelSection =
    R"({"url": "https://huggingface.co/mistralai/Ministral-3-8B-Instruct-2512-GGUF/resolve/0102285ad796bd99af90f58de616092e5630e970/Ministral-3-8B-Instruct-2512-Q4_K_M.gguf", "sha256": "33e7a72cf5e6e2cfc2f2847075acc013d68bba023e35310cef86b5cf8fdca761", "size": 5198911904, "file_name": "Ministral-3-8B-Instruct-2512-Q4_K_M.gguf"})";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

std::string bubble_says(const std::string& line) {
    return "const b = document.querySelector('.bubble'); return b.classList.contains('shown') && "
           "b.querySelector('.sr-only').textContent === " + json(line).dump();
}

// What the welcome page shows of step 3.
constexpr const char* kReadStep = R"(
  return {
    line: document.querySelector('.step-line')?.textContent ?? null,
    notes: [...document.querySelectorAll('.note')].filter((n) => !n.hidden).map((n) => n.textContent),
    facts: [...document.querySelectorAll('.facts dt')].map((dt) => dt.textContent + ': ' + dt.nextElementSibling.textContent),
    buttons: [...document.querySelectorAll('.foot button')].map((b) => b.textContent),
  };
)";

// Whether the title has the focus, and its outline: the focus ring shows only once
// the user works the keyboard.
constexpr const char* kTitleRing = R"(
  const title = document.querySelector('#step-title');
  return `${document.activeElement === title ? 'focused' : 'not focused'}, outline ${getComputedStyle(title).outlineStyle}`;
)";

class WelcomeWindow : public ::testing::Test {
protected:
    WelcomeWindow() {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.display().bus_address().c_str(), 1);
        install_recorder_application(apps);
        data = apps / "data" / "brivo";
        fs::create_directories(data / "models");
    }

    void start(std::uint64_t memory_kib, const std::string& config) {
        std::ofstream(session.root() / "meminfo") << "MemTotal:       " << memory_kib << " kB\n"
                                                  << "MemAvailable:   " << memory_kib / 2 << " kB\n";
        std::ofstream(data / "config.json", std::ios::binary) << config;
        brivo = &session.launch({.env = {"LANGUAGE=it", "XDG_DATA_HOME=" + (apps / "data").string(),
                                         "XDG_CONFIG_HOME=" + (apps / "config").string(),
                                         "BRIVO_TEST_MEMINFO=" + (session.root() / "meminfo").string()},
                                 .probe = true});
        probe.emplace(session.probe_socket(), 90s);
        ASSERT_TRUE(eventually([&] { return window_listed("kessa", true); }, 60s)) << "the pet was never shown";
        const auto opened = probe->request({{"op", "open"}, {"window", "welcome"}});
        ASSERT_TRUE(opened.ok) << opened.error;
        ASSERT_TRUE(probe->wait_until("welcome", "return document.querySelector('#step-title')?.textContent === 'Benvenuto in Brivo';", 60s));
        EXPECT_EQ(eval(kTitleRing), "focused, outline none") << "step 1, no key pressed";
    }

    bool window_listed(const std::string& label, bool visible_too = false) {
        for (const auto& w : probe->request({{"op", "windows"}}).value)
            if (w["label"] == label && (!visible_too || w["visible"] == true)) return true;
        return false;
    }

    json eval(const std::string& script) {
        const auto answer = probe->eval("welcome", script);
        EXPECT_TRUE(answer.ok) << answer.error << "\n" << script;
        return answer.value;
    }

    void to_step_three() {
        eval("document.querySelector('#next').click(); return null;");
        ASSERT_TRUE(probe->wait_until("welcome", "return document.querySelector('.step-line')?.textContent === 'Passo 2 di 3';"));
        EXPECT_EQ(eval(kTitleRing), "focused, outline none") << "step 2, no key pressed";
        eval("document.querySelector('#next').click(); return null;");
        ASSERT_TRUE(probe->wait_until("welcome", "return Boolean(document.querySelector('.facts'));", 60s))
            << eval(kReadStep).dump();
        EXPECT_EQ(eval(kTitleRing), "focused, outline none") << "step 3, no key pressed";
    }

    void press(const std::string& key) {
        const Finished pressed = session.run({.args = {"key", key}, .program = "xdotool"});
        ASSERT_TRUE(pressed.clean()) << pressed.describe();
    }

    // The click closes the window: it runs after the probe's answer has left the page.
    void finish() { probe->click_soon("welcome", "#finish"); }

    json settings() { return json::parse(read_file(data / "config.json")); }

    void TearDown() override {
        if (brivo) {
            EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
        }
    }

    Session session;
    fs::path apps = session.root() / "apps";
    fs::path data;
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;
};

TEST_F(WelcomeWindow, ThirtyTwoGigabytesStartTheSmallModelFinishAndGreet) {
    {
        std::ofstream(data / "models" / kSmallFile).close();
        fs::resize_file(data / "models" / kSmallFile, kSmallSize);
    }
    start(33554432, std::string(R"({"ui": {"language": "it", "welcome_done": true}, "model": )") + kBigModelSection + "}");
    to_step_three();
    json step = eval(kReadStep);
    EXPECT_EQ(step["line"], "Passo 3 di 3");
    EXPECT_EQ(step["facts"][0], "Memoria: serve almeno 6 GB, qui 32 GB · va bene");
    EXPECT_EQ(step["buttons"], json::array({"Indietro", "Più tardi", "Inizia"}));

    eval("document.querySelector('#start').click(); return null;");
    ASSERT_TRUE(probe->wait_until("welcome", "return document.querySelector('.note.success')?.textContent === 'Ministral 3 3B è pronto.';", 60s))
        << eval(kReadStep).dump();
    step = eval(kReadStep);
    EXPECT_EQ(step["buttons"], json::array({"Indietro", "Inizia"}));
    EXPECT_EQ(settings()["model"]["sha256"], kSmallDigest);
    EXPECT_EQ(settings()["hardware"]["model_proposed"], true);

    finish();
    EXPECT_TRUE(eventually([&] { return !window_listed("welcome"); })) << "the welcome window stayed";
    EXPECT_TRUE(probe->wait_until("bubble", bubble_says("Eccomi! Trascinami un documento e lo metto in ordine. Per parlarmi fai doppio clic su di me."), 30s));
    EXPECT_EQ(settings()["ui"]["welcome_done"], true);

    // The settings' links: the shipped README stands in for the web page, then the licences.
    const fs::path recorded = recorder_arguments(apps);
    const auto site = probe->invoke("settings", "open_project_page", {{"page", "site"}});
    ASSERT_TRUE(site.ok) << site.error;
    ASSERT_TRUE(eventually([&] { return fs::exists(recorded); })) << "the default application never ran";
    const std::string readme = read_file(recorded);
    // GIO hands a local file to the application as its path.
    EXPECT_TRUE(readme.starts_with("/") && readme.ends_with("/resources/README.md\n")) << readme;
    fs::remove(recorded);
    const auto unknown = probe->invoke("settings", "open_project_page", {{"page", "Site"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, "pagina sconosciuta: Site");
    const auto licenses = probe->invoke("settings", "open_licenses", json::object());
    ASSERT_TRUE(licenses.ok) << licenses.error;
    ASSERT_TRUE(eventually([&] { return fs::exists(recorded); })) << "the default application never ran";
    const std::string folder = read_file(recorded);
    EXPECT_TRUE(folder.ends_with("/licenses\n") || folder.ends_with("/licenses/\n")) << folder;
    EXPECT_TRUE(brivo->running());
}

TEST_F(WelcomeWindow, FourGigabytesKeepTidyingOffAndSaySo) {
    start(4194304, R"({"ui": {"language": "it", "welcome_done": true}})");
    to_step_three();
    const json step = eval(kReadStep);
    ASSERT_EQ(step["notes"].size(), 1u) << step.dump();
    EXPECT_EQ(step["notes"][0],
              "Questo computer ha 4 GB di memoria: sotto i 6 GB un modello lo rallenterebbe troppo, quindi il riordino "
              "resta spento. Puoi provarlo lo stesso da Impostazioni, Modello.");
    EXPECT_EQ(step["facts"][0], "Memoria: serve almeno 6 GB, qui 4 GB · non basta");
    EXPECT_EQ(step["buttons"], json::array({"Indietro", "Inizia"}));
    EXPECT_EQ(eval("return document.querySelectorAll('.models').length;"), 0);

    // Keys: Tab to "Indietro", Enter; step 2's title shows its ring.
    press("Tab");
    ASSERT_TRUE(probe->wait_until("welcome", "return document.activeElement?.id === 'back';"))
        << eval("return document.activeElement?.outerHTML ?? null;");
    press("Return");
    ASSERT_TRUE(probe->wait_until("welcome", "return document.querySelector('.step-line')?.textContent === 'Passo 2 di 3';"));
    EXPECT_EQ(eval(kTitleRing), "focused, outline solid") << "step 2 after keys";
    eval("document.querySelector('#next').click(); return null;");
    ASSERT_TRUE(probe->wait_until("welcome", "return Boolean(document.querySelector('.facts'));", 60s));

    finish();
    EXPECT_TRUE(eventually([&] { return !window_listed("welcome"); })) << "the welcome window stayed";
    EXPECT_TRUE(probe->wait_until("bubble", bubble_says(
        "Questo computer ha 4 GB di memoria: il mio cervello lo rallenterebbe troppo, quindi non riordino. Se vuoi "
        "provare lo stesso: Impostazioni, Modello."), 30s)) << read_file(data / "logs" / "brivo.log");
    EXPECT_EQ(settings()["ui"]["welcome_done"], true);
    EXPECT_EQ(settings()["hardware"]["model_proposed"], true);
    EXPECT_TRUE(brivo->running());
}

}  // namespace
}  // namespace brivo::e2e
