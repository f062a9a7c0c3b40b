// Real files nobody here wrote: Word files, PDFs and texts from public test suites,
// and texts re-saved as editors save them (tests/fixtures/realfiles, where
// MANIFEST.tsv says where each came from). Each is read as a tidy-up reads it and
// must give the text kept beside it in "<file>.expected". A change to a reader that
// turns one of them wrong shows here; a change that rightly reads one better
// updates its .expected in the same commit.
#include "extract/extract.h"

#include "engine_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace brivo::extract {
namespace {

namespace fs = std::filesystem;

// More than any of the files holds: the whole text is compared.
constexpr std::size_t kAllCharacters = 1'000'000;
constexpr std::uint32_t kAllPages = 1000;
constexpr std::string_view kExpectedSuffix = ".expected";

fs::path real_files_folder() {
    const char* source = std::getenv("BRIVO_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".") / "tests" / "fixtures" / "realfiles";
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The documents that have an expected text, by name.
std::vector<fs::path> documents_with_expectations() {
    std::vector<fs::path> documents;
    for (const auto& entry : fs::directory_iterator(real_files_folder())) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(kExpectedSuffix)) continue;
        documents.push_back(entry.path().parent_path() / name.substr(0, name.size() - kExpectedSuffix.size()));
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

TEST(RealFiles, EachReadsAsItsExpectedText) {
    const std::vector<fs::path> documents = documents_with_expectations();
    ASSERT_GE(documents.size(), 149u) << real_files_folder();
    std::vector<std::string> wrong;
    for (const fs::path& document : documents) {
        SCOPED_TRACE(document.filename().string());
        ASSERT_TRUE(fs::is_regular_file(document));
        const std::string expected = read_bytes(fs::path(document.string() + std::string(kExpectedSuffix)));
        const auto read = extract_text(document, kAllCharacters, kAllPages, testing::engine_folder());
        if (!read) {
            wrong.push_back(document.filename().string() + ": " + display_extract_error(read.error()));
            continue;
        }
        EXPECT_EQ(read->text, expected);
        if (read->text != expected) wrong.push_back(document.filename().string());
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " files read otherwise, the first: " << wrong.front();
}

}  // namespace
}  // namespace brivo::extract
