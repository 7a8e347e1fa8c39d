// Tables committed under resources/ (glyph list, encodings, metrics, CMaps, ...) are compiled into
// the program as bytes at build time; this finds one by its file name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The bytes of the resource file `name` (for example "glyphlist.txt"); empty when there is none.
// The bytes live as long as the program.
std::span<const uint8_t> FindResource(std::string_view name);
