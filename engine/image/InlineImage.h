// Inline images (BI ... ID ... EI) read out of content text: the image's entries and its data,
// whose end is found by rules that depend on the image's filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base.h"

class TPDFObject;
class TPDFDictionary;

// An inline image as read from content text between BI and EI.
struct TPDFInlineImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerComponent = 0;
  ByteString colorSpace;  // "DeviceRGB", "Indexed", an array in PDF syntax, or empty
  TPDFObject* resolvedColorSpace = nullptr;  // a resource colour space array, when named so
  ByteString filter;                         // PDF syntax, abbreviations expanded
  ByteString decodeParms;                    // PDF syntax
  ByteString data;
  size_t dataStart = 0;  // index of the first data byte in the content
  size_t dataEnd = 0;    // index of the "E" of the closing EI
  bool ImageMask = false;
  ByteString decode;
  ByteString indexedBase;  // of a named Indexed colour space
  int32_t indexedHival = 0;
  ByteString indexedLookup;
  int64_t scanWork = 0;  // bytes inflated while looking for the end of Flate data
};

// Reads an inline image from `content`, starting at `position` (the index just after the BI
// operator), through ID and the image data up to EI, whose end is found by the rules of the
// image's filter. On success fills `image`, moves `position` past EI and returns true; returns
// false when ID or EI is missing (position then stays at the point reached). Names of colour
// spaces are looked up in the /ColorSpace entry of `resources` (may be nullptr). Never throws.
bool ParseInlineImage(ByteView content, size_t& position, TPDFInlineImage& image,
                      TPDFDictionary* resources);
