// The program as `cmake --install` lays it out, end to end. This build is installed
// into a temporary prefix: every file in its standard place, all listed in
// install_manifest.txt, the menu's launcher passing desktop-file-validate, the
// icons at their sizes. The prefix is then moved elsewhere, so that nothing can be
// reached through the place it was installed to, and the installed skin is given a
// version of its own, so that a skin read from the build tree would show. Its brivo
// starts once under Xvfb with a throwaway home, with a start-at-login entry left
// by a run from the build tree, and with the stand-in llama-server only on the
// PATH: the pet is drawn from the installed skin in a window of the launcher's
// class, the entry is rewritten to name the installed program, a dropped document
// is classified by the server on the PATH (started as a server beside the program
// is: its key, its library folder, the program's LLAMA_ARG_* removed), and when
// the program is killed its watchdog ends that server.
#include "support/process.h"
#include "tidy_drop_fixture.h"

#include <fmt/core.h>

#include <cstdlib>
#include <set>
#include <sstream>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brivo::e2e {
namespace {

// The skin version the installed copy is given.
constexpr const char* kInstalledSkinVersion = "installed-copy";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The value of `key` in a desktop entry, empty when missing.
std::string entry_value(const std::string& entry, const std::string& key) {
    for (const std::string& line : lines_of(entry))
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

// A PNG's width and height, from its IHDR chunk.
std::pair<int, int> png_size(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
    const auto number = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {number(16), number(20)};
}

// The class half of a window's WM_CLASS, as a launcher's StartupWMClass is matched.
std::string window_class(const std::string& display_name, unsigned long xid) {
    ::Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return {};
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    XClassHint hint{};
    std::string found;
    if (XGetClassHint(display, xid, &hint) != 0) {
        if (hint.res_class != nullptr) found = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(display);
    return found;
}

class Installed : public DropOnPet {
protected:
    static void SetUpTestSuite() {
        session = new Session({.openbox = true});
        const fs::path prefix = session->root() / "prefix";
        install = session->run(
            {.args = {"--install", BRIVO_E2E_BUILD_DIR, "--prefix", prefix.string()}, .program = "cmake"}, 300s);
        ASSERT_TRUE(install.clean()) << install.describe() << install.out;
        manifest = read_text(fs::path(BRIVO_E2E_BUILD_DIR) / "install_manifest.txt");
        for (const auto& entry : fs::recursive_directory_iterator(prefix))
            if (!entry.is_directory()) installed_files.insert(entry.path().string());

        const fs::path skin_manifest = prefix / "lib" / "brivo" / "skin" / "manifest.json";
        auto skin = nlohmann::ordered_json::parse(read_text(skin_manifest));
        skin["version"] = kInstalledSkinVersion;
        std::ofstream(skin_manifest) << skin.dump(1);
        fs::rename(prefix, moved());

        write_model_settings(*session);
        fs::create_directories(path_folder());
        fs::copy_file(BRIVO_E2E_STAND_IN, path_folder() / "llama-server");
        fs::create_directories(autostart_entry().parent_path());
        std::ofstream(autostart_entry()) << "[Desktop Entry]\nType=Application\nName=Brivo\nExec=\""
                                         << program_under_test() << "\"\n";
        const char* inherited = std::getenv("PATH");
        launch(moved() / "bin" / "brivo",
               {"PATH=" + path_folder().string() + ":" + (inherited ? inherited : "/usr/bin:/bin"),
                "BRIVO_FAKE_LLM_RECORD=" + record().string(), "LLAMA_ARG_THREADS=3"});
    }

    void SetUp() override {
        ASSERT_NE(probe, nullptr) << "the installed program was not started; the install: " << install.describe()
                                  << install.out;
    }

    static fs::path moved() { return session->root() / "moved"; }
    static fs::path path_folder() { return session->root() / "path-bin"; }
    static fs::path record() { return session->root() / "requests.jsonl"; }
    static fs::path autostart_entry() { return session->config_home() / "autostart" / "brivo.desktop"; }
    static std::string log_text() { return read_text(session->brivo_data() / "logs" / "brivo.log"); }
    static std::vector<json> records(const std::string& event) {
        std::vector<json> found;
        for (const std::string& line : lines_of(read_text(record()))) {
            json entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("event", "") == event) found.push_back(std::move(entry));
        }
        return found;
    }

    static inline Finished install;
    static inline std::string manifest;
    static inline std::set<std::string> installed_files;
};

TEST_F(Installed, EveryFileIsInItsPlaceAndTheManifestListsThemAll) {
    ASSERT_TRUE(install.clean()) << install.describe();
    for (const char* file : {"bin/brivo", "lib/brivo/libbrivo-pdf.so", "lib/brivo/brivo-pdf-worker",
                             "lib/brivo/skin/manifest.json", "lib/brivo/icons/brivo-tray.png", "lib/brivo/licenses/INDEX.txt",
                             "lib/brivo/README.md", "share/applications/brivo.desktop"})
        EXPECT_TRUE(fs::is_regular_file(moved() / file)) << file;
    EXPECT_FALSE(fs::exists(moved() / "lib" / "brivo" / ".keep"));
    EXPECT_FALSE(fs::exists(moved() / "share" / "brivo")) << "for one user that is the data folder";

    // `xargs rm < install_manifest.txt` takes away exactly what was installed.
    const auto listed = lines_of(manifest);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), installed_files);

    for (const int size : {48, 128, 256}) {
        const fs::path icon = moved() / "share" / "icons" / "hicolor" / fmt::format("{0}x{0}", size) / "apps" / "brivo.png";
        EXPECT_EQ(png_size(read_text(icon)), std::make_pair(size, size)) << icon;
    }

    // The launcher is valid (hints, such as two main categories, are allowed), and
    // names the installed program and icon.
    const fs::path launcher = moved() / "share" / "applications" / "brivo.desktop";
    const Finished validated = session->run({.args = {launcher.string()}, .program = "desktop-file-validate"});
    EXPECT_TRUE(validated.clean()) << validated.describe() << validated.out;
    EXPECT_EQ(validated.out.find("error:"), std::string::npos) << validated.out;
    EXPECT_EQ(validated.out.find("warning:"), std::string::npos) << validated.out;
    const std::string entry = read_text(launcher);
    EXPECT_TRUE(fs::is_regular_file(moved() / "bin" / entry_value(entry, "Exec"))) << entry;
    EXPECT_EQ(entry_value(entry, "Icon"), "brivo");
    EXPECT_EQ(entry_value(entry, "Name"), "Brivo");
}

TEST_F(Installed, ThePetIsDrawnFromTheInstalledSkinInAWindowOfTheLaunchersClass) {
    // Installed into the data folder from the moved prefix: only that copy has this version.
    const json data_skin = json::parse(read_text(session->brivo_data() / "skin" / "manifest.json"), nullptr, false);
    ASSERT_TRUE(data_skin.is_object());
    EXPECT_EQ(data_skin["version"], kInstalledSkinVersion);
    EXPECT_NE(log_text().find(fmt::format("skin \"{}\" copiata in", kInstalledSkinVersion)), std::string::npos)
        << log_text();

    const std::string rig = R"(
      const rig = document.querySelector('#stage .kessa-rig');
      if (!rig || rig.style.visibility === 'hidden') return null;
      return {bones: rig.querySelectorAll('.kessa-bone').length,
              parts: [...rig.querySelectorAll('canvas.kessa-part')].filter((part) => part.width > 0).length};)";
    const json expected{{"bones", data_skin["bones"].size()}, {"parts", data_skin["parts"].size()}};
    EXPECT_TRUE(probe->wait_until("kessa", "const seen = (() => {" + rig + "})(); return JSON.stringify(seen) === " +
                                               json(expected.dump()).dump() + ";", 60s))
        << probe->eval("kessa", rig).value.dump() << " wanted " << expected.dump();

    const auto pet = window("kessa");
    ASSERT_TRUE(pet.has_value());
    const std::string launcher = read_text(moved() / "share" / "applications" / "brivo.desktop");
    EXPECT_EQ(window_class(session->display().name(), pet->value("xid", 0UL)), entry_value(launcher, "StartupWMClass"));
}

TEST_F(Installed, TheStartAtLoginEntryOfABuildTreeRunNowNamesTheInstalledProgram) {
    const std::string wanted = "Exec=\"" + (moved() / "bin" / "brivo").string() + "\"";
    EXPECT_TRUE(wait_for([&] { return read_text(autostart_entry()).find(wanted) != std::string::npos; }))
        << read_text(autostart_entry());
}

TEST_F(Installed, ADroppedDocumentIsClassifiedByTheServerOnThePathWhichDiesWithTheProgram) {
    const fs::path server = path_folder() / "llama-server";
    const fs::path library = moved() / "lib" / "brivo";
    EXPECT_NE(log_text().find(fmt::format("llama-server: {}, librerie: {}", server.string(), library.string())),
              std::string::npos)
        << log_text();

    const fs::path document = file("luce.txt", kInvoice);
    drop_on_pet(json::array({document.string()}));
    ASSERT_TRUE(wait_for([] {
        const json batch = pending_batch();
        return batch.is_object() && batch["items"].size() == 1;
    })) << pending_batch().dump();
    EXPECT_EQ(pending_batch()["items"][0]["analysis"]["mittente"], "Acme Energia");

    // Started as a server beside the program is.
    const auto starts = records("start");
    ASSERT_EQ(starts.size(), 1u) << read_text(record());
    const json& start = starts[0];
    EXPECT_EQ(start["argv"][0], server.string());
    EXPECT_EQ(start["cwd"], library.string());
    EXPECT_TRUE(start["env"].value("LD_LIBRARY_PATH", "").starts_with(library.string())) << start["env"].dump();
    EXPECT_FALSE(start["env"].contains("LLAMA_ARG_THREADS")) << start["env"].dump();
    const std::string key = start["env"].value("LLAMA_API_KEY", "");
    EXPECT_EQ(key.size(), 32u);
    bool classified = false;
    for (const json& request : records("request")) {
        if (request["path"] != "/v1/chat/completions" || request["body"].get<std::string>().find("Acme Energia") ==
                                                             std::string::npos)
            continue;
        classified = true;
        EXPECT_EQ(request["headers"].value("Authorization", ""), "Bearer " + key);
    }
    EXPECT_TRUE(classified) << read_text(record());
    probe->invoke("preview", "cancel_batch");

    // The watchdog and the orphan clean-up know a server by its process name.
    const pid_t server_pid = start["pid"].get<pid_t>();
    EXPECT_EQ(read_text(session->brivo_data() / "llama-server.pid"), std::to_string(server_pid));
    EXPECT_EQ(read_text(fmt::format("/proc/{}/comm", server_pid)), "llama-server\n");
    brivo->signal(SIGKILL);
    ASSERT_TRUE(brivo->wait_exit(30s));
    EXPECT_TRUE(wait_for([&] { return !process_alive(server_pid); })) << "the server outlived the program";
}

}  // namespace
}  // namespace brivo::e2e
