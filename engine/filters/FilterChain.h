// The generic stream road: undoes the filter chain named in a stream's dictionary. Serves every
// stream that is not an image (contents, cross-reference and object streams, fonts, functions,
// profiles, lookup tables). Images run their own chain in the image decoder with the same
// primitive decoders.
#pragma once

#include "Base.h"

class TPDFStream;

// Longest filter chain that is decoded; filters after the first kMaxFilterChain are ignored.
// Real files use one or two filters; a long chain only multiplies work (each step may produce
// up to kMaxDecodedSize bytes).
inline constexpr int kMaxFilterChain = 32;

// The stream's data with its filters undone, in the order /Filter names them:
// FlateDecode (Fl), LZWDecode (LZW), ASCII85Decode (A85), ASCIIHexDecode (AHx) and
// RunLengthDecode (RL), with predictors from /DecodeParms (or /DP). Any other filter, image
// codecs and Crypt included, passes the data through unchanged. Damaged data never throws; it gives
// what its decoder makes of it (for Flate: empty data).
ByteString DecodeStreamFilters(const TPDFStream& stream);
