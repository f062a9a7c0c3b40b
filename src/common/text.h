// The interface language and the Italian/English text pairs every user text is made of.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace brivo::inline common {

enum class UiLanguage { Italian, English };

// The language in force on this thread: the per-thread override when one is active
// (only while demo documents are generated), otherwise the process-wide language
// (Italian until start-up sets it).
UiLanguage ui_language();
void set_ui_language(UiLanguage language);

// Makes `language` the language of the calling thread until the guard ends.
class ScopedUiLanguage {
public:
    explicit ScopedUiLanguage(UiLanguage language);
    ~ScopedUiLanguage();
    ScopedUiLanguage(const ScopedUiLanguage&) = delete;
    ScopedUiLanguage& operator=(const ScopedUiLanguage&) = delete;

private:
    bool had_previous_;
    UiLanguage previous_;
};

// "it" / "en".
std::string_view language_code(UiLanguage language);

// An Italian text and its English twin, chosen when the text is produced.
// Both may hold "{}" placeholders, filled by `fill`.
struct TextPair {
    std::string_view it;
    std::string_view en;

    std::string_view in(UiLanguage language) const {
        return language == UiLanguage::Italian ? it : en;
    }
    // The text in the language in force now.
    std::string str() const { return std::string(in(ui_language())); }
};

// The template of `pair` in the current language with its placeholders filled.
template <typename... Args>
std::string fill(const TextPair& pair, Args&&... args) {
    return fmt::format(fmt::runtime(pair.in(ui_language())), std::forward<Args>(args)...);
}

template <typename... Args>
std::string fill_in(UiLanguage language, const TextPair& pair, Args&&... args) {
    return fmt::format(fmt::runtime(pair.in(language)), std::forward<Args>(args)...);
}

// Bytes as gigabytes (2^30) with one decimal when it is not zero, tenths rounded
// half up: "16 GB", "7,5 GB" in Italian, "7.5 GB" in English (the language now).
std::string format_gigabytes(std::uint64_t bytes);

}  // namespace brivo::common
