// Decoding of JBIG2 data (the JBIG2Decode filter of ISO 32000-1, 7.4.7; ITU-T T.88) into the
// bitmap of its first page. PDF stores the segments in the embedded organisation of T.88 Annex D.3
// (no file header), optionally with shared segments in a separate JBIG2Globals stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The decoded page: rows of RowBytes() bytes each, pixels from the most significant bit, the last
// byte of a row padded with zero bits. As in JBIG2 itself, a set bit is black and a clear bit
// white (the opposite of the DeviceGray convention, so an image decoder inverts it for /Decode
// [0 1]).
struct TJBIG2Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rows;

  size_t RowBytes() const { return (static_cast<size_t>(width) + 7) / 8; }
  // The pixel at (x, y): 1 black, 0 white; 0 outside the page.
  int Pixel(int32_t x, int32_t y) const;
};

// Decodes page 1 of embedded JBIG2 data. `globals` holds the decoded bytes of the JBIG2Globals
// stream and may be empty. Damaged data ends decoding where the damage begins: the page holds the
// regions decoded before it (a region cut short by damage is not drawn). Throws EParvellError only
// when nothing can be decoded: no page information segment for page 1, a page of zero size or one
// larger than the decoder accepts.
TJBIG2Image DecodeJBIG2(std::span<const uint8_t> data, std::span<const uint8_t> globals);
