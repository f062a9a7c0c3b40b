/*
 * Turns config.json into the settings of a run and sets the two process-wide languages from them.
 * settings_at_start comes first: a demo writes its file, then takes the same read and parse path
 * as an ordinary run. apply_languages then works on the resulting Config and saves it only when a
 * field was still unset. apply_portable_override saves nothing itself; run before apply_languages,
 * its values could reach config.json through that save.
 */
#include "app/settings_at_start.h"

#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "llm/model_files.h"
#include "organizer/folder_language.h"
#include "settings/config_file.h"
#include "settings/config_save.h"

#include <cerrno>
#include <system_error>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib";
constexpr const char* kSettingsLog = "brivo_lib::settings";

// The defaults a damaged file is replaced with for this run.
settings::Config damaged_defaults() {
    settings::Config config = settings::default_config();
    // With both optional fields filled, apply_languages finds nothing unset and does not save, so
    // the damaged file stays on disk as it was.
    config.organizer.folder_language = UiLanguage::Italian;
    config.ui.welcome_done = true;
    return config;
}

void save_or_warn(const fs::path& path, const settings::Config& config) {
    // A failed save only costs a warning, because the run already has its settings in memory.
    if (auto saved = settings::save_config(path, config); !saved) {
        log_warn(kSettingsLog, "impossibile scrivere config.json: {}", saved.error().text());
    }
}

// The demo's own settings, written over whatever the demo data folder held.
std::expected<fs::path, std::string> write_demo_settings(const fs::path& config_path, const DemoSettingsFacts& demo,
                                                         const fs::path& models_folder, UiLanguage system_language) {
    const UiLanguage language = demo.demo_language.value_or(system_language);
    const fs::path documents =
        demo.demo_data_folder / (language == UiLanguage::Italian ? "Documenti" : "Documents");
    std::error_code error;
    // Makes the documents folder too, as the parent of "Download"; folders that already exist are
    // no error. It comes before the save because the settings name this folder as the one to
    // watch.
    fs::create_directories(documents / "Download", error);
    if (error) return std::unexpected(IoError::from_errno(error.value()).text());

    settings::Config config = settings::default_config();
    // An unset demo language is stored as Auto, while the folder language is settled now: on an
    // Italian system the file gets Auto, Italian folder names and "Documenti".
    config.ui.language = !demo.demo_language                            ? settings::LanguageSetting::Auto
                         : *demo.demo_language == UiLanguage::Italian ? settings::LanguageSetting::Italian
                                                                        : settings::LanguageSetting::English;
    config.ui.welcome_done = true;
    config.organizer.folder_language = language;
    config.hardware.model_proposed = true;
    config.system.autostart_proposed = true;
    config.watch.folder = documents / "Download";
    config.pet.activity = settings::PetActivity::Lively;
    config.pet.tricks = true;
    config.pet.sleep_idle_minutes = 0;
    config.pet.night_end = config.pet.night_start;  // no night band in a demo
    // The first model in table order whose file is present wins. Each is tried on a copy, so
    // config keeps its default model when none is found.
    for (const settings::ModelSpec& spec : settings::model_table()) {
        settings::Config candidate = config;
        candidate.model = model_config_from_spec(spec);
        if (llm::model_file_present(candidate, models_folder)) {
            config.model = candidate.model;
            config.llm.ctx_size = spec.ctx;
            break;
        }
    }
    if (auto saved = settings::save_config(config_path, config); !saved) return std::unexpected(saved.error().text());
    return documents;
}

}  // namespace

std::expected<SettingsAtStart, std::string> settings_at_start(const fs::path& effective_data_folder,
                                                              const std::optional<DemoSettingsFacts>& demo,
                                                              const fs::path& models_folder,
                                                              UiLanguage system_language) {
    const fs::path path = effective_data_folder / "config.json";
    SettingsAtStart result;
    if (demo) {
        auto documents = write_demo_settings(path, *demo, models_folder, system_language);
        if (!documents) return std::unexpected(documents.error());
        result.demo_documents_folder = *documents;
    }

    auto text = read_file(path);
    // Only a file that does not exist counts as a first start. Any other read error, such as
    // EACCES, goes to the damaged branch below, which writes nothing.
    if (!text && text.error().code == ENOENT) {
        result.config = settings::default_config();
        save_or_warn(path, result.config);
        return result;
    }
    // Bad UTF-8 is turned into a read error so that it takes the branch below and never reaches
    // the parser.
    if (text && !utf8::is_valid(*text)) text = std::unexpected(IoError::other("stream did not contain valid UTF-8"));
    if (!text) {
        log_warn(kSettingsLog, "config.json illeggibile ({}): uso i default", text.error().text());
        result.config = damaged_defaults();
        result.damaged = true;
        return result;
    }
    auto parsed = settings::config_from_str(*text);
    if (!parsed) {
        log_warn(kSettingsLog, "config.json non valido ({}): uso i default senza sovrascriverlo", parsed.error().text());
        result.config = damaged_defaults();
        result.damaged = true;
        return result;
    }
    result.config = std::move(*parsed);
    // A file that parses but lacks these two fields is not a first start. Filling them here keeps
    // apply_languages from giving them its first-start values.
    if (!result.config.organizer.folder_language) result.config.organizer.folder_language = UiLanguage::Italian;
    if (!result.config.ui.welcome_done) result.config.ui.welcome_done = true;
    save_or_warn(path, result.config);  // normalises the file
    return result;
}

void apply_languages(settings::Config& config, const fs::path& config_path, UiLanguage system_language) {
    const UiLanguage interface = config.ui.language == settings::LanguageSetting::Italian   ? UiLanguage::Italian
                                 : config.ui.language == settings::LanguageSetting::English ? UiLanguage::English
                                                                                  : system_language;
    set_ui_language(interface);
    if (!config.organizer.folder_language || !config.ui.welcome_done) {
        if (!config.organizer.folder_language) config.organizer.folder_language = interface;
        // Turns unset into a stored false. If the field stayed unset in the file, the next start
        // would read it as true in settings_at_start.
        if (!config.ui.welcome_done) config.ui.welcome_done = false;
        if (auto saved = save_config(config_path, config); !saved) {
            log_warn(kLog, "prima config non salvata: {}", saved.error().text());
        }
    }
    // The folder language has a value by now: the block above fills it if it was unset.
    organizer::set_folder_language(*config.organizer.folder_language);
    log_info(kLog, "lingua: interfaccia {}, cartelle {}", language_code(interface), language_code(organizer::folder_language()));
}

void apply_portable_override(settings::Config& config) {
    config.llm.gpu = settings::GpuMode::Off;
    config.llm.mmap = false;
}

}  // namespace brivo::app
