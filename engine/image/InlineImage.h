// Inline images (BI ... ID ... EI) read out of content text: the image's entries and its data,
// whose end is found by rules that depend on the image's filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Base.h"

class TPDFObject;
class TPDFDictionary;
class TPDFStructure;

// An inline image as read from content text between BI and EI: its entries as a dictionary under
// their full key names, abbreviated values (colour space and filter names) written out in full,
// and its data. The values belong to the record's own object store, which resolves references
// through the document's store.
struct TPDFInlineImage {
  TPDFInlineImage();
  ~TPDFInlineImage();
  TPDFInlineImage(TPDFInlineImage&&) noexcept;
  TPDFInlineImage& operator=(TPDFInlineImage&&) noexcept;

  std::unique_ptr<TPDFStructure> values;
  // Width, Height, BitsPerComponent (integers), ImageMask, ColorSpace (a name or an array),
  // Decode, DecodeParms (always an array), Filter, Mask (a colour key array).
  TPDFDictionary* dictionary = nullptr;
  // A colour space named by the image and found in the resources, in the document's store.
  TPDFObject* resolvedColorSpace = nullptr;
  ByteString data;
  size_t dataStart = 0;  // index of the first data byte in the content
  size_t dataEnd = 0;    // index of the "E" of the closing EI
  int64_t scanWork = 0;  // bytes inflated while looking for the end of Flate data

  int32_t Width() const;
  int32_t Height() const;
  int32_t BitsPerComponent() const;
  bool ImageMask() const;
};

// The full name of an abbreviation that inline images may use for a colour space or a filter
// ("RGB" -> "DeviceRGB", "Fl" -> "FlateDecode", and "JPEGDecode", an old spelling of DCTDecode);
// any other name as it is.
ByteView ExpandedInlineName(ByteView name);

// Reads an inline image from `content`, starting at `position` (the index just after the BI
// operator), through ID and the image data up to EI, whose end is found by the rules of the
// image's filter. On success fills `image`, moves `position` past EI and returns true; returns
// false when ID or EI is missing (position then stays at the point reached). Names of colour
// spaces are looked up in the /ColorSpace entry of `resources` (may be nullptr); references in
// the image's values resolve through `document` (may be nullptr). Never throws.
bool ParseInlineImage(ByteView content, size_t& position, TPDFInlineImage& image,
                      TPDFDictionary* resources, TPDFStructure* document = nullptr);
