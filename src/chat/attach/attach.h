// The file attached to the chat bar: one document or picture at a time, read
// into text so that the user can ask about it.
//
//   chat_attach  {path}  the summary the page shows ("name", "pages", "chars",
//                        "truncated", "image_text"), or one sentence
//   chat_detach  {}      null; forgets the attachment and the exchanges about it
//
// Only paths the user dropped or picked are read. A failed attach leaves the
// previous attachment in place. The reading runs with no lock held; of two
// overlapping attaches the one that finishes last stays, and it also overtakes a
// detach that came while it was reading.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_state.h"
#include "common/text.h"
#include "ocr/ocr.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::chat {

inline constexpr const char* kAttachLog = "brivo_lib::chat::attach";
inline constexpr const char* kPictureLog = "brivo_lib::chat::picture";

inline constexpr std::uint64_t kPictureSizeLimit = 52428800;    // 50 MiB
inline constexpr std::uint64_t kDocumentSizeLimit = 104857600;  // 100 MiB
inline constexpr std::size_t kAttachmentChars = 60000;
inline constexpr std::uint32_t kAttachmentPages = 30;

// Why a file was not attached. `extension` for Unsupported; `text` the finished
// sentence of Message or the reason of Unreadable.
struct AttachError {
    enum class Kind { Unsupported, Gone, TooBig, NoText, Message, Unreadable };
    Kind kind = Kind::Gone;
    std::string extension;
    TextPair text{};
};

// The sentence of `error` in the interface language.
std::string chat_attachment_error_text(const AttachError& error);

// The last name's extension after its last dot (not a leading one), invalid
// UTF-8 replaced, lower-cased by the full Unicode rule; empty when there is none.
std::string attachment_extension(const std::filesystem::path& path);
// png, jpg, jpeg, bmp, tif, tiff, heic, heif.
bool is_attachable_image(const std::filesystem::path& path);

// The text recognition pictures go through: the languages it has and the
// recognition of pixels. The system's by default; tests watch what it is given.
struct PictureRecognizer {
    std::function<std::vector<UiLanguage>()> supported_languages;
    std::function<std::expected<std::string, ocr::OcrError>(const ocr::RgbaImage&, const std::vector<UiLanguage>&)> recognize;
};
PictureRecognizer system_picture_recognizer(ocr::OcrSetup setup = {});

// The blocking reader (pool threads only): a document through text extraction, a
// picture through recognition.
std::expected<AttachedFile, AttachError> read_chat_attachment(const std::filesystem::path& path,
                                                              const std::filesystem::path& pdf_engine_dir,
                                                              const std::vector<std::string>& ocr_languages,
                                                              bool picture,
                                                              const PictureRecognizer& recognizer =
                                                                  system_picture_recognizer());

// Reads a granted file and keeps it as the bar's attachment: what was kept, or
// one sentence.
std::expected<AttachedFile, std::string> chat_attach(const ChatApp& app, std::string_view path,
                                                     const PictureRecognizer& recognizer = system_picture_recognizer());
void chat_detach();

}  // namespace brivo::chat
