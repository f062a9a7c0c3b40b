/*
 * Links the tidy-up to the local language model: a file's text is trimmed, cut to a cap and sent
 * as a chat request, and the answer is read into a Classification. The reading is strict about the
 * outer shape and lenient about single fields, which are dropped or left empty when unusable. One
 * failed request may be repeated after the server code has dealt with the failure. Beside that
 * path stand smaller helpers that hash a dropped file, tell the user how far the model download
 * is, and save a GPU failure seen in this run to the settings.
 */
#include "commands/tidy/model_link.h"

#include "commands/conventions.h"
#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "llm/classify_request.h"
#include "llm/http_calls.h"
#include "llm/server.h"
#include "organizer/categories.h"
#include "pet_state/bubble.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>

namespace brivo::commands {

namespace {

constexpr const char* kLlmLog = "brivo_lib::llm";
constexpr std::uint32_t kClassifyMaxTokens = 1200;

// A missing key, a value that is not a string and a text that is blank after trimming all count as
// none, so callers need a single fallback.
std::optional<std::string> text_or_none(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    std::string text(utf8::trim(it->get<std::string>()));
    if (text.empty()) return std::nullopt;
    return text;
}

// A plain reading of a schema-constrained answer.
std::expected<Classification, llm::LlmError> read_answer(std::string_view content, std::string_view name) {
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object
    // either. Syntax errors and wrong top-level types thus share one failure.
    const auto answer = nlohmann::json::parse(content, nullptr, false);
    if (!answer.is_object()) return std::unexpected(llm::LlmError::json("risposta non JSON"));
    const auto files = answer.find("file");
    if (files == answer.end() || !files->is_array() || files->empty() || !files->front().is_object())
        return std::unexpected(llm::LlmError::json("manca \"file\""));
    // Only the first entry is used, as a request describes one file; further entries are ignored.
    const auto& file = files->front();
    Classification out;
    out.analysis.originale = std::string(name);
    out.analysis.nuovo_nome = text_or_none(file, "nuovo_nome").value_or("");
    out.analysis.tipo = text_or_none(file, "tipo");
    out.analysis.data_documento = text_or_none(file, "data_documento");
    // A date that parse_date refuses is dropped on its own, and the rest of the answer is kept.
    if (out.analysis.data_documento && !parse_date(*out.analysis.data_documento)) out.analysis.data_documento.reset();
    out.analysis.mittente = text_or_none(file, "mittente");
    out.analysis.riassunto = text_or_none(file, "riassunto").value_or("");
    // Keeps the first eight words that are strings, skipping other values without counting them.
    if (auto words = file.find("parole_chiave"); words != file.end() && words->is_array()) {
        for (const auto& word : *words)
            if (word.is_string() && out.analysis.parole_chiave.size() < 8) out.analysis.parole_chiave.push_back(word);
    }
    if (auto deadlines = file.find("scadenze"); deadlines != file.end() && deadlines->is_array()) {
        for (const auto& d : *deadlines) {
            if (!d.is_object()) continue;
            auto date = text_or_none(d, "data");
            // A deadline needs a readable date, while a missing description falls back to
            // "Scadenza".
            if (date && parse_date(*date)) out.analysis.scadenze.push_back({*date, text_or_none(d, "descrizione").value_or("Scadenza")});
        }
    }
    if (auto amount = file.find("importo"); amount != file.end() && amount->is_number()) {
        // Rounding is needed because decimal amounts are inexact as doubles: 19.99 * 100 comes out
        // just under 1999, and a plain cast would store 1998.
        const double cents = std::round(amount->get<double>() * 100);
        // Accepts 0.01 to 1,000,000.00 in whole cents. Zero, negative and larger amounts leave the
        // field unset, and the test keeps the cast within range.
        if (cents >= 1 && cents <= 1e8) out.analysis.importo_centesimi = static_cast<std::int64_t>(cents);
    }
    out.category = category_from_model_word(text_or_none(answer, "categoria").value_or(""));
    out.folder_proposal = text_or_none(answer, "nome_cartella").value_or("");
    return out;
}

std::expected<Classification, llm::LlmError> ask_model(llm::LlmServer& server, const desktop::DesktopPlatform& platform,
                                                        const LlmConfig& settings, std::string_view name,
                                                        std::string_view text, const CancelFlag* cancel) {
    // Asked for on every attempt, so a retry after a restart uses the endpoint of the server now
    // running.
    auto endpoint = llm::ensure_server(server, platform);
    if (!endpoint) return std::unexpected(endpoint.error());
    // Trimming comes before the cut, so leading blanks do not use up the text cap.
    const std::string body = llm::classify_request_body(
        llm::classify_messages(name, utf8::first_chars(utf8::trim(text), llm::CLASSIFY_TEXT_CAP)), settings.seed,
        kClassifyMaxTokens, settings.temperature);
    auto content = llm::chat_completion(*endpoint, body, llm::CLASSIFICATION_TIMEOUT, cancel);
    if (!content) return std::unexpected(content.error());
    return read_answer(*content, name);
}

}  // namespace

std::expected<Classification, llm::LlmError> describe_text(llm::LlmServer& server,
                                                           const desktop::DesktopPlatform& platform,
                                                           const LlmConfig& settings, std::string_view name,
                                                           std::string_view text, const CancelFlag* cancel) {
    // Lives until the function returns, so its scope covers both attempts and the closing steps.
    llm::ModelRequest request(server);
    llm::touch_last_use(server);
    auto result = ask_model(server, platform, settings, name, text, cancel);
    // The order of these tests matters: handle_request_failure runs only for a failure that was
    // not a cancellation, and its answer decides on the retry. A null `cancel` means the request
    // cannot be cancelled. There is at most one retry.
    if (!result && !(cancel && cancel->cancelled()) && llm::handle_request_failure(server, result.error())) {
        log_warn(kLlmLog, "llama-server non ha risposto per {} ({}): lo riavvio e riprovo", name, result.error().text());
        result = ask_model(server, platform, settings, name, text, cancel);
    }
    // Sees the last error, whether from the first attempt, the retry or a cancelled request.
    if (!result) llm::handle_request_stall(server, result.error());
    // Marked again at the end, so a long request does not leave the last use dated at its start.
    llm::touch_last_use(server);
    server.chat_last_user.store(false);
    return result;
}

IoResult<std::string> hash_dropped_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    // Refuses folders, pipes and devices before hashing; reading a pipe could wait without end.
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::other("non è un file regolare"));
    return sha256_file(path);
}

void notice_model_missing(const pet::PetApp& app, app::AppState& state) {
    constexpr TextPair kDownloading{"Mi manca ancora il cervello: lo sto scaricando ({}%).",
                                    "I don't have my brain yet: I'm downloading it ({}%)."};
    // A negative counter is shown as 0. The same number feeds the sentence and the bar: 42 gives
    // "42%" and 0.42.
    const int percent = std::max(0, state.download_percent.load());
    pet::speak_unless_chat(app, fill(kDownloading, percent), pet::BubbleMood::Progress, 5000,
                           static_cast<float>(percent) / 100.0f);
}

void persist_gpu_failure(app::AppState& state) {
    // Two early returns avoid needless saves: no failure in this run, or one already on record.
    // The save's result is dropped, but gpu_failed_run is not reset here, so a later call tries
    // again while the setting is still unset.
    if (!state.llm.gpu_failed_run.load()) return;
    if (app::copy_settings(state).llm.gpu_failed) return;
    (void)save_settings_change(state, kWhatSettings, [](Config& c) { c.llm.gpu_failed = true; });
}

}  // namespace brivo::commands
