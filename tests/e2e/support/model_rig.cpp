#include "support/model_rig.h"

#include <fstream>
#include <stdexcept>

namespace brivo::e2e {

namespace fs = std::filesystem;

fs::path install_brivo_with_model(const Session& session, const std::string& settings_json) {
    const fs::path built = program_under_test();
    const fs::path app = session.root() / "app";
    fs::create_directories(app);
    place_program(built, app / "brivo");
    fs::copy_file(BRIVO_E2E_STAND_IN, app / "llama-server", fs::copy_options::overwrite_existing);
    // A second call for the same session finds the link in place, and creating it again would
    // throw.
    if (!fs::exists(app / "resources")) fs::create_directory_symlink(built.parent_path() / "resources", app / "resources");
    write_model_settings(session, settings_json);
    return app / "brivo";
}

void write_model_settings(const Session& session, const std::string& settings_json) {
    const fs::path data = session.brivo_data();
    fs::create_directories(data / "models");
    const std::string model = "GGUF stand-in";
    std::ofstream(data / "models" / "model.gguf") << model;
    std::string extra = settings_json.empty() ? "" : settings_json;
    std::ofstream config(data / "config.json");
    // The size comes from the very string written to the model file, 13 bytes, so settings and
    // file agree.
    config << R"({"model": {"file_name": "model.gguf", "size": )" << model.size()
           << R"(}, "llm": {"gpu": "off"}, "hardware": {"allow_low_ram": true}, "ocr": {"enabled": false})";
    // Cuts off the outer braces, so {"a": 1} is appended as "a": 1. The text must therefore begin
    // and end with its braces and hold at least one member.
    if (!extra.empty()) config << ", " << extra.substr(1, extra.size() - 2);
    config << "}\n";
    if (!config) throw std::runtime_error("config.json not written");
}

void write_scenario(const std::filesystem::path& path, const nlohmann::json& scenario) {
    // The temporary file lies beside the target, as a rename replaces a file in one step only
    // within one file system. The unnamed stream closes at the end of its statement, so the
    // content is written out before the rename.
    std::filesystem::path temp = path;
    temp += ".tmp";
    std::ofstream(temp) << scenario.dump();
    std::filesystem::rename(temp, path);
}

}  // namespace brivo::e2e
