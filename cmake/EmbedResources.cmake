# Run as a script (cmake -P) at build time: writes OUTPUT, a C++ file that holds every file of
# RESOURCE_DIR as a byte array, findable by its file name through FindResource (engine/Resources.h).
# Files whose names start with "make" or end in ".md" are the scripts and notes beside the tables and
# are not embedded.
file(GLOB resources RELATIVE "${RESOURCE_DIR}" "${RESOURCE_DIR}/*")
list(SORT resources)
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS resources)
  if(IS_DIRECTORY "${RESOURCE_DIR}/${name}" OR name MATCHES "^make" OR name MATCHES "\\.md$")
    continue()
  endif()
  file(READ "${RESOURCE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const uint8_t kResource${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", kResource${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from resources/ at build time; do not edit.\n"
  "#include \"Resources.h\"\n\n#include <cstdint>\n\nnamespace {\n\n${arrays}\n"
  "struct TEntry {\n  const char* name;\n  const uint8_t* data;\n  size_t size;\n};\n\n"
  "const TEntry kEntries[] = {\n${entries}    {nullptr, nullptr, 0},\n};\n\n}  // namespace\n\n"
  "std::span<const uint8_t> FindResource(std::string_view name) {\n"
  "  for (const TEntry* entry = kEntries; entry->name != nullptr; ++entry) {\n"
  "    if (name == entry->name) {\n      return {entry->data, entry->size};\n    }\n  }\n"
  "  return {};\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
