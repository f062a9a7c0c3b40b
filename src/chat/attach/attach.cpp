#include "chat/attach/attach.h"

#include "chat/picture/picture.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/router.h"
#include "extract/extract.h"
#include "pet_state/pet_services.h"
#include "shell/granted_paths.h"
#include "tidy/preview_job.h"

#include <array>
#include <cerrno>
#include <system_error>

namespace brivo::chat {
namespace {

namespace fs = std::filesystem;

constexpr TextPair kNotLocal{"Trascinami un file di questo computer.", "Drag me a file from this computer."};
constexpr TextPair kNotGranted{"Uso solo i file che mi trascini o che scegli tu.",
                               "I only use files you drag onto me or pick yourself."};
constexpr TextPair kUnsupported{"Non so leggere i file .{}", "I can't read .{} files"};
constexpr TextPair kGone{"Il file non c'è più.", "The file is gone."};
constexpr TextPair kTooBig{"Il file è troppo grande per leggerlo qui.", "The file is too big to read here."};
constexpr TextPair kNoText{"Nel file non trovo testo da leggere.", "I can't find any text to read in the file."};
constexpr TextPair kUnreadable{"Non riesco a leggerlo: {}", "I can't read it: {}"};
constexpr TextPair kPassword{"è protetto da password", "it's password-protected"};
constexpr TextPair kDamaged{"sembra danneggiato", "it looks damaged"};
constexpr TextPair kReadError{"errore di lettura", "read error"};
constexpr TextPair kCantOpen{
    "Non riesco ad aprire il file: controlla i permessi o chiudi il programma che lo sta usando.",
    "I can't open the file: check the permissions or close the program that's using it."};
constexpr TextPair kBadImage{"Non riesco ad aprire l'immagine: forse è danneggiata o in un formato che non conosco.",
                             "I can't open the image: maybe it's damaged or in a format I don't know."};
constexpr TextPair kNoImageText{"Nell'immagine non trovo testo da leggere.",
                                "I can't find any text to read in the image."};
constexpr TextPair kNoHeifReader{
    "Per leggere le foto HEIC mi serve il lettore HEIF (pacchetto heif-gdk-pixbuf): salvala come JPG o PNG e "
    "riprova.",
    "To read HEIC photos I need the HEIF reader (the heif-gdk-pixbuf package): save it as JPG or PNG and try again."};
constexpr TextPair kNoOcr{"Su questo computer manca il lettore di testo delle immagini (l'OCR di sistema).",
                          "This computer is missing the image text reader (the system OCR)."};
constexpr TextPair kNoOcrLanguage{
    "Per leggere le immagini mi serve il riconoscimento del testo in italiano o in inglese: installa il pacchetto "
    "tesseract-ocr-ita o tesseract-ocr-eng.",
    "To read images I need text recognition for Italian or English: install the tesseract-ocr-eng or "
    "tesseract-ocr-ita package."};
constexpr TextPair kOcrFailed{"Non sono riuscita a leggere il testo dell'immagine.",
                              "I couldn't read the text in the image."};

constexpr std::array<std::string_view, 8> kPictureExtensions{"png", "jpg", "jpeg", "bmp", "tif", "tiff", "heic",
                                                             "heif"};
constexpr std::uint64_t kReadingMs = 1500;

AttachError simple(AttachError::Kind kind) { return {kind, {}, {}}; }
AttachError message(TextPair text) { return {AttachError::Kind::Message, {}, text}; }
AttachError unreadable(TextPair reason) { return {AttachError::Kind::Unreadable, {}, reason}; }
AttachError unsupported(const fs::path& path) {
    return {AttachError::Kind::Unsupported, attachment_extension(path), {}};
}

bool is_not_found(int code) { return code == ENOENT || code == ENOTDIR; }

AttachError attachment_open_error(const IoError& error) {
    if (is_not_found(error.code)) return simple(AttachError::Kind::Gone);
    log_warn(kAttachLog, "allegato della chat non apribile: {}", error.text());
    return message(kCantOpen);
}

AttachError image_ocr_error(const ocr::OcrError& error) {
    switch (error.kind) {
        case ocr::OcrError::Kind::Unavailable: return message(kNoOcr);
        case ocr::OcrError::Kind::LanguagesMissing: return message(kNoOcrLanguage);
        case ocr::OcrError::Kind::BadImage:
            log_warn(kPictureLog, "OCR dell'immagine della chat: immagine non valida ({})", error.message);
            return message(kBadImage);
        case ocr::OcrError::Kind::Pdf:
        case ocr::OcrError::Kind::PdfUnavailableNow:
        case ocr::OcrError::Kind::Failed: break;
    }
    log_warn(kPictureLog, "OCR dell'immagine della chat: {}", ocr::display_ocr_error(error));
    return message(kOcrFailed);
}

// The regular file's size, or why it cannot be attached.
std::expected<std::uint64_t, AttachError> regular_file_size(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) return std::unexpected(attachment_open_error(IoError::from_errno(error.value())));
    if (!fs::is_regular_file(status)) return std::unexpected(simple(AttachError::Kind::Gone));
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::unexpected(attachment_open_error(IoError::from_errno(error.value())));
    return static_cast<std::uint64_t>(size);
}

bool has_letter_or_digit(std::string_view text) {
    for (char32_t c : utf8::decode(text))
        if (unicode::is_letter_or_digit(c)) return true;
    return false;
}

// The first 60000 characters and whether there were more.
std::pair<std::string, bool> capped(std::string text) {
    if (utf8::count_chars(text) <= kAttachmentChars) return {std::move(text), false};
    return {extract::truncate_chars(text, kAttachmentChars), true};
}

std::string file_name(const fs::path& path) { return utf8::lossy(path.filename().string()); }

std::expected<AttachedFile, AttachError> read_picture(const fs::path& path, const std::vector<std::string>& codes,
                                                      const PictureRecognizer& recognizer) {
    const std::vector<UiLanguage> languages = ocr::parse_ocr_languages(codes, recognizer.supported_languages());
    auto size = regular_file_size(path);
    if (!size) return std::unexpected(size.error());
    if (*size > kPictureSizeLimit) return std::unexpected(simple(AttachError::Kind::TooBig));
    auto image = decode_picture(path);
    if (!image) {
        const PictureError& error = image.error();
        switch (error.kind) {
            case PictureError::Kind::Open: return std::unexpected(attachment_open_error(error.io));
            case PictureError::Kind::NoHeifReader: return std::unexpected(message(kNoHeifReader));
            case PictureError::Kind::TooBig:
                log_warn(kPictureLog, "immagine della chat: {}", error.message);
                return std::unexpected(simple(AttachError::Kind::TooBig));
            case PictureError::Kind::Decode: break;
        }
        log_warn(kPictureLog, "immagine della chat: {}", error.message);
        return std::unexpected(message(kBadImage));
    }
    auto recognised = recognizer.recognize(*image, languages);
    if (!recognised) return std::unexpected(image_ocr_error(recognised.error()));
    std::string text = tidy_ocr_text(*recognised);
    if (!has_letter_or_digit(text)) return std::unexpected(message(kNoImageText));
    auto [kept, cut] = capped(std::move(text));
    return AttachedFile{file_name(path), std::move(kept), 1, cut, true};
}

std::expected<AttachedFile, AttachError> read_document(const fs::path& path, const fs::path& pdf_engine_dir) {
    auto size = regular_file_size(path);
    if (!size) return std::unexpected(size.error());
    if (!extract::is_supported_document(path)) return std::unexpected(unsupported(path));
    if (*size > kDocumentSizeLimit) return std::unexpected(simple(AttachError::Kind::TooBig));
    auto extracted = extract::extract_text(path, kAttachmentChars + 1, kAttachmentPages, pdf_engine_dir);
    if (!extracted) {
        const extract::ExtractError& error = extracted.error();
        switch (error.kind) {
            case extract::ExtractError::Kind::Unsupported: return std::unexpected(unsupported(path));
            case extract::ExtractError::Kind::PasswordProtected: return std::unexpected(unreadable(kPassword));
            case extract::ExtractError::Kind::Damaged: return std::unexpected(unreadable(kDamaged));
            case extract::ExtractError::Kind::Io:
                if (error.io.code == ENOENT) return std::unexpected(simple(AttachError::Kind::Gone));
                break;
            case extract::ExtractError::Kind::Pdfium:
            case extract::ExtractError::Kind::PdfUnavailableNow:
            case extract::ExtractError::Kind::Stopped: break;
        }
        log_warn(kAttachLog, "allegato della chat: {}", extract::display_extract_error(error));
        return std::unexpected(unreadable(kReadError));
    }
    if (!tidy::has_enough_text(extracted->text)) return std::unexpected(simple(AttachError::Kind::NoText));
    auto [kept, cut] = capped(std::move(extracted->text));
    // A PDF read to the page limit may go on beyond it.
    const bool more_pages = attachment_extension(path) == "pdf" && extracted->pages >= kAttachmentPages;
    return AttachedFile{file_name(path), std::move(kept), std::max<std::uint32_t>(extracted->pages, 1),
                        cut || more_pages, false};
}

}  // namespace

std::string chat_attachment_error_text(const AttachError& error) {
    switch (error.kind) {
        case AttachError::Kind::Unsupported: return fill(kUnsupported, error.extension);
        case AttachError::Kind::Gone: return kGone.str();
        case AttachError::Kind::TooBig: return kTooBig.str();
        case AttachError::Kind::NoText: return kNoText.str();
        case AttachError::Kind::Message: return error.text.str();
        case AttachError::Kind::Unreadable: return fill(kUnreadable, error.text.str());
    }
    return kGone.str();
}

std::string attachment_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return unicode::lower_full(utf8::lossy(std::string_view(name).substr(dot + 1)));
}

bool is_attachable_image(const fs::path& path) {
    const std::string extension = attachment_extension(path);
    return std::ranges::find(kPictureExtensions, extension) != kPictureExtensions.end();
}

PictureRecognizer system_picture_recognizer(ocr::OcrSetup setup) {
    return {[setup] { return vision_supported_languages(setup); },
            [setup](const ocr::RgbaImage& image, const std::vector<UiLanguage>& languages) {
                return ocr_rgba(image, languages, setup);
            }};
}

std::expected<AttachedFile, AttachError> read_chat_attachment(const fs::path& path, const fs::path& pdf_engine_dir,
                                                              const std::vector<std::string>& ocr_languages,
                                                              bool picture, const PictureRecognizer& recognizer) {
    if (picture) return read_picture(path, ocr_languages, recognizer);
    return read_document(path, pdf_engine_dir);
}

std::expected<AttachedFile, std::string> chat_attach(const ChatApp& app, std::string_view raw_path,
                                                     const PictureRecognizer& recognizer) {
    const std::string_view trimmed = utf8::trim(raw_path);
    if (trimmed.empty() || trimmed.front() != '/' || trimmed.starts_with("//")) return std::unexpected(kNotLocal.str());
    // A dropped name that is not valid UTF-8 reaches the page as text; go back to its bytes.
    const std::string path = shell::dropped_path_bytes(std::string(trimmed));
    if (!shell::is_path_granted(path)) return std::unexpected(kNotGranted.str());
    const bool picture = is_attachable_image(path);
    if (!picture && !extract::is_supported_document(path))
        return std::unexpected(chat_attachment_error_text(unsupported(path)));
    const fs::path pdf_engine_dir = app.state->paths.pdf_engine_dir;
    const std::vector<std::string> languages = core::copy_settings(*app.state).ocr.languages;

    auto read = run_blocking(
        [&] { return read_chat_attachment(path, pdf_engine_dir, languages, picture, recognizer); });
    if (!read) return std::unexpected(core::kInternalError.str());
    if (!*read) return std::unexpected(chat_attachment_error_text(read->error()));

    const AttachedFile stored = with_chat_bar([&](ChatBarState& bar) {
        bar.attachment = std::move(**read);
        return *bar.attachment;
    });
    {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        session.last_activity = app.pet->clock->now();
    }
    pet::play_anim_for(*app.pet, pet::Anim::Read, kReadingMs);
    return stored;
}

void chat_detach() {
    with_chat_bar([](ChatBarState& bar) { bar.attachment.reset(); });
    drop_transient_exchanges();
}

}  // namespace brivo::chat
