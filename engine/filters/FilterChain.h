// The filter chain of PDF streams: undoes the filters named in a stream's dictionary (or an inline
// image's), in order. Serves every stream; an image's codec filters (DCT, CCITT fax, JPEG 2000,
// JBIG2) pass the data through here, and the image decoder hands it to the codec afterwards.
#pragma once

#include <span>
#include <vector>

#include "Base.h"

class TPDFDictionary;
class TPDFObject;
class TPDFStream;

// Longest filter chain that is decoded; filters after the first kMaxFilterChain are ignored.
// Real files use one or two filters; a long chain only multiplies work (each step may produce
// up to kMaxDecodedSize bytes).
inline constexpr int kMaxFilterChain = 32;

// One filter of a chain: its name as written (abbreviations included) and its parameter
// dictionary, if any. Both belong to the object store of the dictionary they were read from.
struct TFilterStep {
  ByteView name;
  const TPDFDictionary* parms = nullptr;
};

// The steps named by a /Filter value (a name, or an array whose items that are names count, at
// most kMaxFilterChain of them) with the parameters of a /DecodeParms value (a dictionary for the
// first filter, or an array of them); references resolved.
std::vector<TFilterStep> ReadFilterSteps(TPDFObject* filter, TPDFObject* parms);

// True for the filters of the image codecs: DCTDecode (DCT), CCITTFaxDecode (CCF), JPXDecode and
// JBIG2Decode.
bool IsImageCodecFilter(ByteView name);

// The data with the steps undone in order. Codec filters and unknown filters pass the data
// through. Damaged data never throws; it gives what its decoder makes of it (Flate: nothing).
ByteString DecodeFilterSteps(std::span<const TFilterStep> steps, ByteString data);

// The stream's data with its filters undone, in the order /Filter names them:
// FlateDecode (Fl), LZWDecode (LZW), ASCII85Decode (A85), ASCIIHexDecode (AHx) and
// RunLengthDecode (RL), with predictors from /DecodeParms (or /DP). Any other filter, image
// codecs and Crypt included, passes the data through unchanged. Damaged data never throws; it gives
// what its decoder makes of it (for Flate: empty data).
ByteString DecodeStreamFilters(const TPDFStream& stream);
