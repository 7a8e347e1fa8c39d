// The text and run-length filters of PDF (ISO 32000-1, 7.4.2, 7.4.3 and 7.4.5): ASCII base-85,
// hexadecimal (for hex strings and ASCIIHexDecode streams) and RunLengthDecode. Each decodes a
// whole buffer and never throws; damaged input gives the result described at each function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Base.h"
#include "filters/Flate.h"

// ASCII85Decode. Characters "!" to "u" are digits, "z" stands for "!!!!!", "~" is kept, everything
// else (white space included) is skipped. The digits must end with "~>", else the result is
// empty. Every group of five digits gives four bytes (four zero bytes when its value passes
// 2^32 - 1); a final group of n = 2..4 digits is padded with "u" and gives n - 1 bytes; a final
// single digit is ignored. Output stops at `outputLimit` bytes.
ByteString Ascii85Decode(std::span<const uint8_t> text, size_t outputLimit = kMaxDecodedSize);

// A hexadecimal string written with its angle brackets ("<48 65>"), as bytes. Text that does not
// begin with "<" and end with ">" gives an empty result. Between them, letters and digits are
// taken in pairs (an odd last digit is followed by "0") and everything else is skipped; a pair
// that is not hexadecimal (a letter from G to Z) gives the byte 0.
ByteString DecodeHexString(std::span<const uint8_t> text);

// ASCIIHexDecode of stream data: the same as DecodeHexString of "<", the data and ">".
ByteString AsciiHexDecode(std::span<const uint8_t> data);

// RunLengthDecode: a length byte L below 128 copies the next L + 1 bytes, L above 128 repeats the
// next byte 257 - L times, 128 ends the data. Runs cut short by the end of the data are cut too.
// Output stops at `outputLimit` bytes.
ByteString RunLengthDecode(std::span<const uint8_t> data, size_t outputLimit = kMaxDecodedSize);
