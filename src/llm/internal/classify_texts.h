// The fixed texts of the classification request (classify_texts.cpp).
#pragma once

#include <string_view>

namespace brivo::llm {

extern const std::string_view CLASSIFY_SYSTEM_PROMPT_IT;  // 3,549 bytes, no final line break
extern const std::string_view CLASSIFY_SYSTEM_PROMPT_EN;  // 3,464 bytes
extern const std::string_view CLASSIFY_SCHEMA;            // 1,685 bytes, Italian category list

inline constexpr std::string_view CLASSIFY_CATEGORIES_IT =
    R"(["lavoro", "viaggio", "scuola", "fatture", "personale", "altro"])";
inline constexpr std::string_view CLASSIFY_CATEGORIES_EN =
    R"(["work", "travel", "school", "invoices", "personal", "other"])";

}  // namespace brivo::llm
