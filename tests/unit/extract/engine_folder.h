// Where the build put the PDF engine library.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace brivo::testing {

inline std::filesystem::path engine_folder() {
    const char* binary = std::getenv("BRIVO_BINARY_DIR");
    return std::filesystem::path(binary != nullptr ? binary : ".") / "resources";
}

}  // namespace brivo::testing
