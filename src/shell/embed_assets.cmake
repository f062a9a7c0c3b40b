# Writes a C++ source that holds the given page files as byte arrays.
# Run as: cmake -DWEB_DIR=... -DOUTPUT=... -DFILES="a;b" -P embed_assets.cmake
# Each file is stored under "/" + its path relative to WEB_DIR. Stored as is:
# lookups hand out the bytes without a decompression step.
set(body "// Generated from web/ by src/shell/embed_assets.cmake. Do not edit.\n")
string(APPEND body "#include <cstddef>\n\nnamespace brivo::shell::embedded {\n\n")
string(APPEND body "struct RawAsset {\n    const char* path;\n    const unsigned char* data;\n    std::size_t size;\n};\n\n")
set(table "")
set(index 0)
list(SORT FILES)
foreach(file IN LISTS FILES)
  file(READ "${WEB_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # One trailing zero keeps empty files legal and costs nothing.
  string(APPEND body "static const unsigned char asset_${index}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"/${file}\", asset_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  string(APPEND body "extern const RawAsset kAssets[] = {{nullptr, nullptr, 0}};\n")
else()
  string(APPEND body "\nextern const RawAsset kAssets[] = {\n${table}};\n")
endif()
string(APPEND body "extern const std::size_t kAssetCount = ${index};\n\n}  // namespace brivo::shell::embedded\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
