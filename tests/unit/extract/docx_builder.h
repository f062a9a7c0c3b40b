// DOCX packages for the tests, written with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::testing {

struct ZipEntry {
    std::string name;
    std::string data;
    bool stored = false;             // no compression instead of deflate
    bool bzip2 = false;              // a method DOCX readers need not know
    const char* password = nullptr;  // encrypted (AES-256) when set
};

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// A main part whose body holds `body`.
std::string document_xml(std::string_view body);
// A package holding just that main part.
void write_docx(const std::filesystem::path& path, std::string_view body);
// A main part whose first paragraph holds `text`, then `elements` nested elements,
// each declaring the same `prefixes` namespace prefixes, holding `paragraphs`
// empty paragraphs: every element met inside has all those declarations in
// scope. 250 elements of 1,900 prefixes around 4.2 million paragraphs make 31 MiB,
// 95 KB once packed.
std::string namespace_flood_xml(std::string_view text, int elements, int prefixes, int paragraphs);
// `count` copies "Documento 0.docx" … in `folder`, each 30 MB of markup without a
// word of text: a reader must go through all of it, so a search of them takes minutes.
void write_slow_docx_folder(const std::filesystem::path& folder, int count);

}  // namespace brivo::testing
