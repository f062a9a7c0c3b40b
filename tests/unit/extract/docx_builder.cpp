#include "docx_builder.h"

#include <zip.h>

#include <stdexcept>

namespace brivo::testing {

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open");
    }
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("zip_file_add");
        }
        const auto i = static_cast<zip_uint64_t>(index);
        const zip_int32_t method = entry.stored ? ZIP_CM_STORE : entry.bzip2 ? ZIP_CM_BZIP2 : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(archive, i, method, 0) != 0) {
            throw std::runtime_error("zip_set_file_compression");
        }
        if (entry.password != nullptr &&
            zip_file_set_encryption(archive, i, ZIP_EM_AES_256, entry.password) != 0) {
            throw std::runtime_error("zip_file_set_encryption");
        }
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error(zip_strerror(archive));
    }
}

std::string document_xml(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:body>" +
           std::string(body) + "</w:body></w:document>";
}

void write_docx(const std::filesystem::path& path, std::string_view body) {
    write_zip(path, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document_xml(body)}});
}

std::string namespace_flood_xml(std::string_view text, int elements, int prefixes, int paragraphs) {
    std::string declarations;
    for (int i = 0; i < prefixes; ++i) declarations += " xmlns:n" + std::to_string(i) + "=\"u\"";
    std::string xml = document_xml("<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>");
    std::string inner;
    inner.reserve(static_cast<std::size_t>(elements) * (declarations.size() + 8) +
                  static_cast<std::size_t>(paragraphs) * 6);
    for (int i = 0; i < elements; ++i) inner += "<e" + declarations + ">";
    for (int i = 0; i < paragraphs; ++i) inner += "<w:p/>";
    for (int i = 0; i < elements; ++i) inner += "</e>";
    xml.insert(xml.rfind("</w:body>"), inner);
    return xml;
}

void write_slow_docx_folder(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    std::string markup;
    markup.reserve(30u << 20);
    while (markup.size() < (30u << 20)) markup += "<w:z/>";
    const auto first = folder / "Documento 0.docx";
    write_docx(first, markup);
    for (int i = 1; i < count; ++i)
        std::filesystem::copy_file(first, folder / ("Documento " + std::to_string(i) + ".docx"));
}

}  // namespace brivo::testing
