/*
 * Turns a list of files into the batch a preview shows: digest, duplicate check, text extraction,
 * OCR when the text is too thin, then a request to the model. prepare_preview takes the files in
 * order and hands each one that needs reading to classify_until_stopped, which runs
 * classify_dropped_file in a job and waits for its answer or the stop signal. Results gather in
 * two parallel lists, `read` and `extras`, whose places must match until the planned items get
 * their extras back. An error of the model that is neither a missing nor a malformed answer ends
 * the whole batch.
 */
#include "tidy/preview_job.h"

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/command_texts.h"
#include "extract/extract.h"
#include "extract/ocr_pdf.h"
#include "llm/classify.h"
#include "llm/server.h"
#include "ocr/ocr.h"
#include "organizer/copy_marks.h"
#include "organizer/file_digest.h"
#include "organizer/naming_plan.h"

#include <chrono>
#include <map>
#include <set>
#include <utility>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr TextPair kSameBatch{"questo stesso gruppo", "this same batch"};
constexpr TextPair kPasswordProtected{"Protetto da password.", "Password-protected."};
constexpr TextPair kDamaged{"File danneggiato o illeggibile.", "Damaged or unreadable file."};
constexpr TextPair kNoPdfEngine{"Lettura dei PDF non disponibile: reinstalla Brivo.",
                                "PDF reading unavailable: reinstall Brivo."};
constexpr TextPair kNoPdfReaderNow{"Lettura dei PDF non disponibile per ora: riprova tra poco.",
                                   "PDF reading unavailable for now: try again in a moment."};
constexpr const char* kLlmLog = "brivo_lib::llm";
// How often a waiting drop looks at the stop signal.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

std::string extract_error_sentence(const fs::path& path, const extract::ExtractError& error) {
    switch (error.kind) {
    case extract::ExtractError::Kind::Unsupported: return extract::unsupported_format_text(path);
    case extract::ExtractError::Kind::PasswordProtected: return kPasswordProtected.str();
    case extract::ExtractError::Kind::Damaged: return kDamaged.str();
    case extract::ExtractError::Kind::Io: return kCannotOpen.str();
    case extract::ExtractError::Kind::Pdfium: return kNoPdfEngine.str();
    case extract::ExtractError::Kind::PdfUnavailableNow: return kNoPdfReaderNow.str();
    // classify_dropped_file answers a stopped extraction before it asks for a sentence; the case
    // keeps the switch complete.
    case extract::ExtractError::Kind::Stopped: return kReadError.str();
    }
    return kDamaged.str();
}

// Recognition is tried only for "*.pdf" names (any case), the dot not first.
bool named_like_pdf(const std::string& name) {
    // Five characters at least, so a name stands before the dot: "a.pdf" passes, ".pdf" has four
    // and fails.
    if (name.size() < 5 || name[name.size() - 4] != '.') return false;
    std::string ext = name.substr(name.size() - 3);
    // Folds ASCII capitals only, whatever the locale: 'P' is 80 and becomes 112, 'p'.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == "pdf";
}

// One classification under the request discipline: it counts itself in
// requests_in_flight and holds the request lock from start to end (a chat request
// never reaches the server at the same time), touches the last-use time before and
// after, asks once more when the server was found dead or hung, and hands a final
// failure to the stall handler. A raised `cancel` is a stop, never a dead server.
std::expected<organizer::Classification, llm::LlmError> describe_text(const PreviewContext& context, std::string_view name,
                                                           std::string_view text, const CancelFlag* cancel) {
    llm::LlmServer& server = context.state->llm;
    // Lives until the function returns, so the second attempt and the stall handler run under the
    // same request as the first.
    llm::ModelRequest request(server);
    llm::touch_last_use(server);
    const auto ask = [&] {
        return llm::classify_document(server, *context.platform, context.settings.llm, name, text,
                                      context.classification_timeout, cancel);
    };
    auto result = ask();
    if (!result && !(cancel && cancel->cancelled()) && llm::handle_request_failure(server, result.error())) {
        log_warn(kLlmLog, "llama-server non ha risposto per {} ({}): lo riavvio e riprovo", name, result.error().text());
        // Replaces the first result, so the caller and the stall handler see only the last error.
        result = ask();
    }
    if (!result) llm::handle_request_stall(server, result.error());
    llm::touch_last_use(server);
    server.chat_last_user.store(false);
    return result;
}

// A context without a stop signal can't be stopped.
bool stop_requested(const PreviewContext& context) { return context.stop && context.stop->get(); }

// The file's classification as a job of its own, raced against the stop signal.
// Stopped: none, and the job's model request is cancelled.
std::optional<std::expected<ClassifyOutcome, llm::LlmError>> classify_until_stopped(const PreviewContext& context,
                                                                                    const fs::path& path,
                                                                                    const std::string& name) {
    using Answer = std::expected<ClassifyOutcome, llm::LlmError>;
    auto [sender, receiver] = oneshot<Answer>();
    // Shared, because after a stop this function returns while the job may still be reading the
    // flag; the job's own pointer keeps it alive.
    auto cancel = std::make_shared<CancelFlag>();
    // The job keeps its own copy of the context: the drop may end before it does.
    spawn([context_copy = context, path, name, cancel, sender = std::make_shared<OneShotSender<Answer>>(std::move(sender))] {
        // A placeholder: either the answer or the handler below replaces it before it is sent.
        Answer answer = std::unexpected(llm::LlmError::io(IoError::other("job failed")));
        try {
            answer = classify_dropped_file(context_copy, path, name, cancel.get());
        } catch (const std::exception& e) {
            log_error(core::kCommandsLog, "{}: estrazione interrotta: {}", name, e.what());
            answer = Unreadable{kReadError.str()};
        }
        sender->send(std::move(answer));
    });
    for (;;) {
        // Looked at before each wait, so a stop wins over an answer that has just arrived, and it
        // is noticed after about one poll of 20 ms.
        if (stop_requested(context)) {
            cancel->cancel();
            return std::nullopt;
        }
        auto answer = receiver.wait_for(kStopPoll);
        if (answer) return std::move(*answer);
        // The sender went away without an answer: the file counts as unreadable, where waiting on
        // would never end. Any other error here just means that this poll ran out, and the loop
        // goes round.
        if (answer.error() == RecvError::Closed) return Answer(Unreadable{kReadError.str()});
    }
}

}  // namespace

PreviewContext reading_context(core::AppState& state, const desktop::DesktopPlatform* platform, settings::Config settings) {
    PreviewContext context;
    // The state and the platform are kept as bare pointers, and each job copies them with the
    // context, so both must outlive every job started from it. The main folder, the stop signal
    // and the duplicate lookup are not set here; prepare_preview reads them from the context it is
    // given.
    context.state = &state;
    context.platform = platform;
    // Without OCR in the settings, or without a platform, the languages are left unset;
    // classify_dropped_file takes an empty list as no recognition.
    if (settings.ocr.enabled && platform)
        context.ocr_languages = ocr::parse_ocr_languages(settings.ocr.languages, platform->vision_supported_languages());
    // Moved only after the OCR languages were read from it.
    context.settings = std::move(settings);
    context.pdf_engine_dir = state.paths.pdf_engine_dir;
    return context;
}

// Counts letters and digits only, and stops at the twentieth. "Invoice 2024, total 12" has 7 + 4 +
// 5 + 2 = 18 and is not enough, however many spaces or signs surround it.
bool has_enough_text(std::string_view text) {
    std::size_t counted = 0;
    for (char32_t c : utf8::decode(text)) {
        if (unicode::is_letter_or_digit(c) && ++counted == 20) return true;
    }
    return false;
}

std::string display_name(const fs::path& path) {
    // Kept in a local because `raw` refers into it; a reference into the temporary would dangle.
    const fs::path last = path.filename();
    const std::string& raw = last.native();
    // A path ending in a slash has an empty last part: the whole path is shown then, so the name
    // is not blank.
    if (raw.empty() || raw == "." || raw == "..") return utf8::lossy(path.native());
    return utf8::lossy(raw);
}

std::string reading_line(std::size_t index, std::size_t total, const std::string& name) {
    if (total == 1) return fill(TextPair{"Leggo {}…", "Reading {}…"}, name);
    // The index counts from zero: index 0 of 3 reads "(1/3)".
    return fill(TextPair{"Leggo {} ({}/{})…", "Reading {} ({}/{})…"}, name, index + 1, total);
}

// The kind of answer decides where the file ends up: prepare_preview adds an Unreadable one to the
// rejected files and keeps the other three kinds as items of the batch. An unexpected error is for
// the batch, not for this file.
std::expected<ClassifyOutcome, llm::LlmError> classify_dropped_file(const PreviewContext& context, const fs::path& path,
                                                                    const std::string& name, const CancelFlag* cancel) {
    const auto& extract = context.settings.extract;
    const extract::ReadStop stopped = [cancel] { return cancel && cancel->cancelled(); };
    auto extracted = run_blocking([&] {
        return extract::extract_text(path, extract.max_chars, extract.max_pages, context.pdf_engine_dir, stopped);
    });
    // Two layers of failure: the outer one is the blocking job itself, the inner one below is what
    // the extraction reported.
    if (!extracted) {
        log_error(core::kCommandsLog, "{}: estrazione interrotta: {}", name, "il lavoro è fallito");
        return Unreadable{kReadError.str()};
    }
    if (!*extracted) {
        // classify_until_stopped raises the flag just as it leaves, so it never reads this answer;
        // it matters to a direct caller.
        if (extracted->error().kind == extract::ExtractError::Kind::Stopped) return NoAnswer{"interrotto", OcrNotUsed{}};
        log_warn(core::kCommandsLog, "{}: {}", name, extract::display_extract_error(extracted->error()));
        return Unreadable{extract_error_sentence(path, extracted->error())};
    }
    std::string text = std::move((*extracted)->text);
    OcrUse ocr = OcrNotUsed{};
    if (!has_enough_text(text)) {
        // Nothing was tried, so no OCR error goes with the item.
        if (!named_like_pdf(name) || context.ocr_languages.empty()) return NotDescribed{organizer::ItemStatus::NoText, OcrNotUsed{}};
        const auto started = std::chrono::steady_clock::now();
        auto recognised = run_blocking([&] {
            return extract::ocr_pdf_pages(path, context.pdf_engine_dir, context.ocr_languages, extract.max_chars,
                                 extract.max_pages);
        });
        if (!recognised) {
            log_error(core::kCommandsLog, "{}: OCR interrotto: {}", name, "il lavoro è fallito");
            return NotDescribed{organizer::ItemStatus::NoText, OcrFailed{ocr::ocr_error_text(ocr::OcrError::failed("job failed"))}};
        }
        if (!*recognised) {
            log_warn(core::kCommandsLog, "{}: OCR: {}", name, ocr::display_ocr_error(recognised->error()));
            // The moment is at fault, not the file: it stays where it is, as a text PDF would.
            if (recognised->error().kind == ocr::OcrError::Kind::PdfUnavailableNow)
                return Unreadable{ocr::ocr_error_text(recognised->error())};
            return NotDescribed{organizer::ItemStatus::NoText, OcrFailed{ocr::ocr_error_text(recognised->error())}};
        }
        if (!has_enough_text((*recognised)->text)) {
            log_info(core::kCommandsLog, "{}: OCR senza testo utile", name);
            // Recognition worked but found under 20 letters and digits: no failure to show, and
            // its text is not used.
            return NotDescribed{organizer::ItemStatus::NoText, OcrNotUsed{}};
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        log_info(core::kCommandsLog, "{}: OCR di {} pagine in {} ms", name, (*recognised)->pages, ms.count());
        // Takes the place of the thin extracted text; the two are not joined.
        text = std::move((*recognised)->text);
        ocr = OcrUsed{};
    }
    // Recognition is not given the stop, so after it this is the first point where a cancel is
    // seen, before a request is spent on the model.
    if (cancel && cancel->cancelled()) return NoAnswer{"interrotto", ocr};
    auto described = describe_text(context, name, text, cancel);
    if (described) return Described{std::move(*described), ocr};
    // A request given up by a stop is a file not read, not a model that failed.
    if (cancel && cancel->cancelled()) return NoAnswer{"interrotto", ocr};
    const auto& error = described.error();
    // No reply in time or an HTTP error is a missing answer, which prepare_preview counts towards
    // giving up on the model. Malformed JSON is still an answer, so only this file is marked.
    // Everything else goes up as an error and ends the batch.
    switch (error.kind) {
    case llm::LlmErrorKind::Http:
    case llm::LlmErrorKind::Timeout:
        log_error(core::kCommandsLog, "{}: il modello non ha risposto ({}): lo segno da verificare", name, error.detail);
        return NoAnswer{error.detail, ocr, error.kind};
    case llm::LlmErrorKind::Json:
        log_warn(core::kCommandsLog, "{}: {}: lo segno da verificare", name, error.text());
        return NotDescribed{organizer::ItemStatus::LlmFailed, ocr};
    default: return std::unexpected(error);
    }
}

// A file leaves the loop as an item in `read`, as a refusal added to the `rejected` passed in, or,
// after a stop, as part of the not_read count. With no files the loop is skipped and a batch is
// still planned from the refusals.
std::expected<organizer::PendingBatch, llm::LlmError> prepare_preview(const PreviewContext& context,
                                                           std::vector<organizer::FileIssue> rejected,
                                                           const std::vector<fs::path>& files,
                                                           const ProgressFn& progress, std::uint64_t sequence) {
    // What the planner is not given about an item; put back on it by its place at the end, so
    // every push to `read` needs one to `extras`.
    struct ItemExtras {
        std::optional<organizer::DuplicateInfo> duplicate_of;
        std::string digest;
        OcrUse ocr;
    };
    std::set<std::string> seen_hashes;
    // Of each digest met, the file kept so far as the one a user calls the original
    // (its place in `read`); none while it is a duplicate of the archive or was
    // refused.
    std::map<std::string, std::size_t> originals;
    // Attempts include the files skipped once the model is given up on, while duplicates,
    // unreadable files and files without text are left out.
    std::uint32_t model_attempts = 0, model_unanswered = 0;
    unsigned unanswered_in_a_row = 0;
    bool every_request_timed_out = true;
    std::optional<std::string> last_message;
    std::vector<organizer::ReadFile> read;
    std::vector<ItemExtras> extras;
    std::size_t not_read = 0;
    const std::size_t total = files.size();

    for (std::size_t index = 0; index < total; ++index) {
        const fs::path& path = files[index];
        if (stop_requested(context)) {
            // The file at hand counts too: stopped at index 4 of 10, six files are not read.
            not_read = total - index;
            break;
        }
        const std::string name = display_name(path);
        if (progress) progress(index, total, name);

        auto hashed = run_blocking([&] { return organizer::sha256_file_hex(path); });
        if (!hashed) {
            log_error(core::kCommandsLog, "{}: hash interrotto: {}", name, "il lavoro è fallito");
            rejected.push_back({name, kReadError.str()});
            continue;
        }
        if (!*hashed) {
            log_warn(core::kCommandsLog, "{}: hash: {}", name, hashed->error().text());
            rejected.push_back({name, kCannotOpen.str()});
            continue;
        }
        const std::string digest = (*hashed)->sha256;

        std::optional<organizer::DuplicateInfo> duplicate;
        // A digest met before in this batch settles the matter here, without asking the duplicate
        // lookup.
        if (!seen_hashes.insert(digest).second) {
            duplicate = organizer::DuplicateInfo{std::nullopt, "", kSameBatch.str()};
            const auto original = originals.find(digest);
            if (original != originals.end()) {
                const std::size_t at = original->second;
                const auto kept = run_blocking([&] {
                    return organizer::kept_over(organizer::twin_file(path, name),
                                                organizer::twin_file(read[at].source_path, read[at].original_name));
                });
                // A failed comparison counts as a no: the earlier file stays the original and this
                // one becomes the duplicate.
                if (kept && *kept) {
                    // Same bytes, same reading: this file takes what was read of its
                    // twin, and the twin becomes the duplicate.
                    log_info(core::kCommandsLog, "{}: già riordinato ({})", read[at].original_name,
                             duplicate->where_label);
                    // The twin's outcome moves over whatever it was, a failed reading included, so
                    // the model is not asked twice about the same bytes.
                    auto outcome = std::exchange(read[at].outcome, organizer::ItemStatus::Duplicate);
                    ItemExtras extra = std::exchange(extras[at], ItemExtras{duplicate, digest, OcrNotUsed{}});
                    // Set before the push, while the size is still the place this file will get:
                    // with the twin at 0 and three items read, place 0 becomes the duplicate, the
                    // index becomes 3 and the push puts the outcome there.
                    original->second = read.size();
                    read.push_back({path, name, std::move(outcome)});
                    extras.push_back(std::move(extra));
                    continue;
                }
            }
        } else if (context.duplicate_lookup) {
            auto found = run_blocking([&] { return context.duplicate_lookup(digest); });
            // A failed lookup does not hold the file back: it goes on as if no duplicate was
            // found.
            if (!found) log_error(core::kCommandsLog, "{}: ricerca duplicati interrotta: {}", name, "il lavoro è fallito");
            else duplicate = std::move(*found);
        }
        if (duplicate) {
            log_info(core::kCommandsLog, "{}: già riordinato ({})", name, duplicate->where_label);
            read.push_back({path, name, organizer::ItemStatus::Duplicate});
            extras.push_back({duplicate, digest, OcrNotUsed{}});
            continue;
        }

        // After two files in a row without an answer the model is not asked again in this batch,
        // since nothing from here on resets the count. Files are still hashed and checked for
        // duplicates. Counting them as unanswered lets the final check add up: of five new files,
        // two time out and three are skipped, which makes 5 of 5 unanswered.
        if (unanswered_in_a_row >= 2) {
            ++model_attempts;
            ++model_unanswered;
            originals.emplace(digest, read.size());
            read.push_back({path, name, organizer::ItemStatus::LlmFailed});
            extras.push_back({std::nullopt, digest, OcrNotUsed{}});
            continue;
        }
        auto outcome = classify_until_stopped(context, path, name);
        if (!outcome) {
            log_info(core::kCommandsLog, "lettura interrotta a {}", name);
            // The file being read when the stop came has no result, so it counts as not read.
            not_read = total - index;
            break;
        }
        // Everything read so far is dropped with the batch.
        if (!*outcome) return std::unexpected(outcome->error());
        // Where this file will land if the visit adds it; an Unreadable one adds nothing, and the
        // size check after the visit sees that.
        const std::size_t placed = read.size();
        std::visit(
            [&](auto& result) {
                using T = std::decay_t<decltype(result)>;
                if constexpr (std::is_same_v<T, Unreadable>) {
                    rejected.push_back({name, result.reason});
                } else if constexpr (std::is_same_v<T, NoAnswer>) {
                    ++model_attempts;
                    ++model_unanswered;
                    if (++unanswered_in_a_row == 2)
                        log_warn(core::kCommandsLog, "il modello non ha risposto a {} file di fila: gli altri vanno da verificare", 2);
                    last_message = result.message;
                    if (result.kind != llm::LlmErrorKind::Timeout) every_request_timed_out = false;
                    read.push_back({path, name, organizer::ItemStatus::LlmFailed});
                    extras.push_back({std::nullopt, digest, result.ocr});
                } else if constexpr (std::is_same_v<T, NotDescribed>) {
                    // A malformed answer still proves the model is replying, so it ends the run of
                    // silence. A file without text never reached the model and leaves the run as
                    // it was: silence, no text, silence makes two in a row.
                    if (result.status == organizer::ItemStatus::LlmFailed) {
                        ++model_attempts;
                        unanswered_in_a_row = 0;
                    }
                    read.push_back({path, name, result.status});
                    extras.push_back({std::nullopt, digest, result.ocr});
                } else {
                    ++model_attempts;
                    unanswered_in_a_row = 0;
                    read.push_back({path, name, std::move(result.classification)});
                    extras.push_back({std::nullopt, digest, result.ocr});
                }
            },
            **outcome);
        // The digest is new at this point, as a repeated one has already left the loop.
        if (read.size() > placed) originals.emplace(digest, placed);
    }

    // The user hears what happened: a model that never answered in time froze, one
    // that answered with errors got confused.
    if (model_attempts > 0 && model_unanswered == model_attempts) {
        if (every_request_timed_out) return std::unexpected(llm::LlmError::timeout(last_message.value_or("")));
        return std::unexpected(llm::LlmError::http(last_message.value_or("")));
    }

    auto planned = run_blocking([&] {
        // `read` and `rejected` are moved out here and must not be used afterwards; `extras` stays
        // behind for the loop below.
        return organizer::plan_batch_names(std::move(read), std::move(rejected), context.main_folder, sequence);
    });
    if (!planned) {
        return std::unexpected(llm::LlmError{llm::LlmErrorKind::Io,
                                             "preparazione dell'anteprima interrotta: il lavoro è fallito"});
    }
    organizer::PendingBatch batch = std::move(*planned);
    // Pairs by place, which holds only as long as the planner returns the items in the order of
    // `read`. The double bound keeps the access inside both lists if their lengths differ.
    for (std::size_t i = 0; i < batch.items.size() && i < extras.size(); ++i) {
        auto& item = batch.items[i];
        item.duplicate_of = extras[i].duplicate_of;
        item.sha256 = extras[i].digest;
        item.ocr = std::holds_alternative<OcrUsed>(extras[i].ocr);
        if (const auto* failed = std::get_if<OcrFailed>(&extras[i].ocr)) item.ocr_error = failed->text;
        else item.ocr_error.reset();
    }
    // Capped at the largest 32-bit value, where a plain cast would wrap round to a small number.
    batch.not_read = not_read > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(not_read);
    return batch;
}

}  // namespace brivo::tidy
