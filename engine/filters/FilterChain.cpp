#include "filters/FilterChain.h"

#include <algorithm>
#include <vector>

#include "filters/Flate.h"
#include "filters/Lzw.h"
#include "filters/SimpleFilters.h"
#include "objects/Objects.h"

namespace {

TPDFFlateParms ReadFlateParms(const TPDFDictionary& parms) {
  return {.predictor = parms.GetInteger("Predictor", 1),
          .colors = parms.GetInteger("Colors", 1),
          .bitsPerComponent = parms.GetInteger("BitsPerComponent", 8),
          .columns = parms.GetInteger("Columns", 1)};
}

ByteString DecodeFlate(const ByteString& data, const TPDFDictionary* parms) {
  if (parms == nullptr) {
    return InflateData(AsBytes(data));
  }
  const TPDFFlateParms flateParms = ReadFlateParms(*parms);
  if (flateParms.predictor < 2) {
    return InflateData(AsBytes(data));
  }
  return InflateWithPredictor(AsBytes(data), flateParms);
}

ByteString DecodeLZW(const ByteString& data, const TPDFDictionary* parms) {
  TPDFLZWDecompressor decompressor;
  if (parms == nullptr) {
    // No parameters: the PDF default, early change on and no predictor.
    decompressor.SetEarlyChange(true);
    return decompressor.Decompress(AsBytes(data));
  }
  const TPDFFlateParms read = ReadFlateParms(*parms);
  decompressor.SetEarlyChange(parms->GetInteger("EarlyChange", 1) == 1);
  return decompressor.DecompressWithParms(AsBytes(data), {.predictor = read.predictor,
                                                          .colors = read.colors,
                                                          .bitsPerComponent = read.bitsPerComponent,
                                                          .columns = read.columns});
}

// Runs one filter; false when the filter is not decoded here (the data then passes unchanged).
bool ApplyFilter(const TFilterStep& step, const ByteString& data, ByteString& decoded) {
  const ByteView name = step.name;
  if (name == "FlateDecode" || name == "Fl") {
    decoded = DecodeFlate(data, step.parms);
  } else if (name == "LZWDecode" || name == "LZW") {
    decoded = DecodeLZW(data, step.parms);
  } else if (name == "ASCII85Decode" || name == "A85") {
    decoded = Ascii85Decode(AsBytes(data));
  } else if (name == "ASCIIHexDecode" || name == "AHx") {
    decoded = AsciiHexDecode(AsBytes(data));
  } else if (name == "RunLengthDecode" || name == "RL") {
    decoded = RunLengthDecode(AsBytes(data));
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::vector<TFilterStep> ReadFilterSteps(TPDFObject* filter, TPDFObject* parms) {
  std::vector<TFilterStep> steps;
  filter = ResolveReference(filter);
  if (const auto* name = PDFCast<TPDFName>(filter)) {
    steps.push_back({name->Value()});
  } else if (const auto* names = PDFCast<TPDFArray>(filter)) {
    for (TPDFObject* item : names->Items()) {
      if (steps.size() == kMaxFilterChain) {
        break;
      }
      if (const auto* itemName = PDFCast<TPDFName>(ResolveReference(item))) {
        steps.push_back({itemName->Value()});
      }
    }
  }
  if (steps.empty()) {
    return steps;
  }
  parms = ResolveReference(parms);
  if (const auto* single = PDFCast<TPDFDictionary>(parms)) {
    steps.front().parms = single;
  } else if (const auto* list = PDFCast<TPDFArray>(parms)) {
    const size_t count = std::min(steps.size(), static_cast<size_t>(list->Count()));
    for (size_t i = 0; i < count; ++i) {
      // A parameter dictionary may itself be an indirect object.
      steps[i].parms =
          PDFCast<TPDFDictionary>(ResolveReference(list->ItemAt(static_cast<int32_t>(i))));
    }
  }
  return steps;
}

bool IsImageCodecFilter(ByteView name) {
  return name == "DCTDecode" || name == "DCT" || name == "CCITTFaxDecode" || name == "CCF" ||
         name == "JPXDecode" || name == "JBIG2Decode";
}

ByteString DecodeFilterSteps(std::span<const TFilterStep> steps, ByteString data) {
  for (const TFilterStep& step : steps) {
    ByteString decoded;
    if (ApplyFilter(step, data, decoded)) {
      data.swap(decoded);
    }
  }
  return data;
}

ByteString DecodeStreamFilters(const TPDFStream& stream) {
  const TPDFDictionary& dictionary = stream.Dictionary();
  const ByteView parmsKey = dictionary.IndexOf("DecodeParms") >= 0 ? "DecodeParms" : "DP";
  const std::vector<TFilterStep> steps =
      ReadFilterSteps(dictionary.Get("Filter", true), dictionary.Get(parmsKey, true));
  // The stored data is read in place; a copy is made only when some filter changes it.
  const ByteString* current = &stream.Data();
  ByteString data;
  for (const TFilterStep& step : steps) {
    ByteString decoded;
    if (ApplyFilter(step, *current, decoded)) {
      data.swap(decoded);
      current = &data;
    }
  }
  return current == &data ? data : stream.Data();
}
