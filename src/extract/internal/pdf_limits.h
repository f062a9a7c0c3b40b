// The reader process's own limits, shared by the program (pdf_worker.cpp,
// pdf_engine.cpp) and the reader (pdf_worker_main.cpp). Test builds
// (BRIVO_TEST_PROBE) may scale each down through a variable of the
// environment, so that tests of idle readers, slow starts, memory and alarms
// take a second instead of minutes; other builds read no variable.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace brivo::extract::pdf_limits {

#ifdef BRIVO_TEST_PROBE
// A whole number from the environment, when it holds one.
inline std::optional<std::uint64_t> test_setting(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}
#else
inline std::optional<std::uint64_t> test_setting(const char*) { return std::nullopt; }
#endif

// A reader nobody called for this long ends by itself. Test builds:
// BRIVO_TEST_PDF_IDLE_MS.
inline std::chrono::milliseconds reader_idle_time() {
    return std::chrono::milliseconds(test_setting("BRIVO_TEST_PDF_IDLE_MS").value_or(60'000));
}

// The program keeps a spare reader for less than its idle time, so that it is
// the program, not the reader's own clock, that ends it (and reaps it).
inline std::chrono::milliseconds spare_life() { return reader_idle_time() * 3 / 4; }

// How long a new reader may take to load the engine library. Test builds:
// BRIVO_TEST_PDF_START_MS.
inline std::chrono::milliseconds start_time() {
    return std::chrono::milliseconds(test_setting("BRIVO_TEST_PDF_START_MS").value_or(30'000));
}

// The memory a reading may add to the reader's size at start, unless its
// caller asks for more. Test builds: BRIVO_TEST_PDF_MEMORY_MIB.
inline std::uint64_t standard_memory() {
    return test_setting("BRIVO_TEST_PDF_MEMORY_MIB").value_or(1024) << 20;
}

// The reader's own alarm rings this long after the program's limit for a
// call: it only ends a reader whose program is gone. Test builds:
// BRIVO_TEST_PDF_ALARM_MARGIN_S.
inline unsigned alarm_margin_seconds() {
    return static_cast<unsigned>(test_setting("BRIVO_TEST_PDF_ALARM_MARGIN_S").value_or(5));
}

}  // namespace brivo::extract::pdf_limits
