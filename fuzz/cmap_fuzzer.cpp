// Fuzz target for the CMap parsers: the input is read as a ToUnicode CMap, as a CMap resource
// (its usecmap names a CMap parsed from the same input, at most once) and as a cidToUnicode
// table; each result is then used as the font code uses it: every one-byte code's text, the
// codes and CIDs of the input's own bytes, the code-to-CID table of its one- and two-byte codes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "Base.h"
#include "font/CMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView text(reinterpret_cast<const char*>(data), size);
  const std::span<const uint8_t> bytes(data, size);

  const TPDFCMap toUnicode = ParseToUnicodeCMap(text);
  for (uint32_t code = 0; code < 256; ++code) {
    RangeText(toUnicode, code);
    FirstRangeText(toUnicode, code);
  }
  SplitByCodespace(toUnicode.codespace, bytes);

  std::unique_ptr<TPDFCIDCMap> used;
  bool parsingUsed = false;
  const TPDFCIDCMap::TCMapLookup findUsed = [&](ByteView) -> const TPDFCIDCMap* {
    if (!used && !parsingUsed) {
      parsingUsed = true;
      used = TPDFCIDCMap::Parse(text, nullptr);
    }
    return used.get();
  };
  const std::unique_ptr<TPDFCIDCMap> cmap = TPDFCIDCMap::Parse(text, findUsed);
  for (const TPDFCharCode& code : cmap->SplitCodes(bytes)) {
    cmap->CIDOrNotdef(code.code, code.length);
  }
  const TParvellCMap codeToCID = TParvellCMap::FromCIDCMap(*cmap);
  codeToCID.ValueAsNumber(0, 0x8140);

  const TParvellCMap cidToUnicode = TParvellCMap::FromCIDToUnicode(text);
  cidToUnicode.ValueAsText(2, 1);
  return 0;
}
