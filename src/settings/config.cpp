/*
 * Converts settings enumerations to their text keys and back, and builds default records and model
 * settings. Key tables serve both directions, through an index on the way out and from_key on the
 * way in. Unknown text gives no value for the GPU mode and interface language, but a fallback for
 * the pet and language settings.
 */
#include "settings/config.h"

#include <array>

namespace brivo::settings {

namespace {

// In each of these tables a key's position is the enumeration's numeric value, so reordering
// either side alone would change what saved settings mean.
constexpr std::array<std::string_view, 2> GPU_KEYS{"auto", "off"};
constexpr std::array<std::string_view, 3> PET_SIZE_KEYS{"piccola", "normale", "grande"};
constexpr std::array<std::string_view, 3> PET_ACTIVITY_KEYS{"calma", "normale", "vivace"};
constexpr std::array<std::string_view, 3> LANGUAGE_KEYS{"it", "en", "auto"};

// The enumeration whose key equals `text`, if any.
template <typename Enum, std::size_t N>
std::optional<Enum> from_key(const std::array<std::string_view, N>& keys, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == text) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}  // namespace

std::string_view gpu_mode_key(GpuMode mode) { return GPU_KEYS[static_cast<std::size_t>(mode)]; }
std::string_view pet_size_key(PetSize size) { return PET_SIZE_KEYS[static_cast<std::size_t>(size)]; }
std::string_view pet_activity_key(PetActivity activity) {
    return PET_ACTIVITY_KEYS[static_cast<std::size_t>(activity)];
}
std::string_view language_setting_key(LanguageSetting language) {
    return LANGUAGE_KEYS[static_cast<std::size_t>(language)];
}

std::optional<GpuMode> gpu_mode_from_key(std::string_view text) { return from_key<GpuMode>(GPU_KEYS, text); }

// Unlike the language setting, this does not accept "auto", which names no actual language.
std::optional<UiLanguage> ui_language_from_key(std::string_view text) {
    if (text == "it") return UiLanguage::Italian;
    if (text == "en") return UiLanguage::English;
    return std::nullopt;
}

// Matching is exact and case-sensitive, so "Grande" falls back to Normal.
PetSize pet_size_from_text(std::string_view text) {
    return from_key<PetSize>(PET_SIZE_KEYS, text).value_or(PetSize::Normal);
}
PetActivity pet_activity_from_text(std::string_view text) {
    return from_key<PetActivity>(PET_ACTIVITY_KEYS, text).value_or(PetActivity::Normal);
}
LanguageSetting language_setting_from_text(std::string_view text) {
    return from_key<LanguageSetting>(LANGUAGE_KEYS, text).value_or(LanguageSetting::Auto);
}

// The defaults live in the records' member initialisers.
Config default_config() { return Config{}; }

OcrConfig default_ocr_config() { return OcrConfig{}; }

// Makes owned strings from the spec's text, so the result does not depend on the spec's lifetime.
ModelConfig model_config_from_spec(const ModelSpec& spec) {
    return ModelConfig{
        .url = std::string(spec.url),
        .sha256 = std::string(spec.sha256),
        .size = spec.size,
        .file_name = std::string(spec.file_name),
    };
}

}  // namespace brivo::settings
