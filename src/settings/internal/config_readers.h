// One reader per settings record and per enumeration, and the writer of the
// whole record. Each record reader starts from the record's defaults and
// replaces only the keys that are present.
#pragma once

#include "settings/config.h"
#include "settings/internal/json_reader.h"
#include "settings/internal/json_writer.h"

#include <map>
#include <optional>
#include <string>

namespace brivo::settings::config_json {

ReadResult<Config> deserialize_config(JsonReader& in);
ReadResult<ModelConfig> deserialize_model_config(JsonReader& in);
ReadResult<LlmConfig> deserialize_llm_config(JsonReader& in);
ReadResult<ExtractConfig> deserialize_extract_config(JsonReader& in);
ReadResult<OrganizerConfig> deserialize_organizer_config(JsonReader& in);
ReadResult<PetConfig> deserialize_pet_config(JsonReader& in);
ReadResult<ChatConfig> deserialize_chat_config(JsonReader& in);
ReadResult<WatchConfig> deserialize_watch_config(JsonReader& in);
ReadResult<RemindersConfig> deserialize_reminders_config(JsonReader& in);
ReadResult<SearchConfig> deserialize_search_config(JsonReader& in);
ReadResult<FocusConfig> deserialize_focus_config(JsonReader& in);
ReadResult<SoundConfig> deserialize_sound_config(JsonReader& in);
ReadResult<HardwareConfig> deserialize_hardware_config(JsonReader& in);
ReadResult<OcrConfig> deserialize_ocr_config(JsonReader& in);
ReadResult<SystemConfig> deserialize_system_config(JsonReader& in);
ReadResult<PauseConfig> deserialize_pause_config(JsonReader& in);
ReadResult<ShortcutConfig> deserialize_shortcut_config(JsonReader& in);
ReadResult<UiConfig> deserialize_ui_config(JsonReader& in);
// `organizer.destinations`: category keys only.
ReadResult<std::map<Category, std::string>> deserialize_destinations(JsonReader& in);

// Strict: another text rejects the file.
ReadResult<GpuMode> deserialize_gpu_mode(JsonReader& in);
ReadResult<std::optional<UiLanguage>> deserialize_folder_language(JsonReader& in);  // null: not set
// Lenient: another text reads as the fallback; only a non-string rejects.
ReadResult<PetSize> deserialize_pet_size(JsonReader& in);
ReadResult<PetActivity> deserialize_pet_activity(JsonReader& in);
ReadResult<LanguageSetting> parse_ui_language_value(JsonReader& in);

// Writes every section and key in declaration order; sets
// `out.wrote_invalid_utf8` when a path is not UTF-8.
void write_config(JsonWriter& out, const Config& config);

}  // namespace brivo::settings::config_json
