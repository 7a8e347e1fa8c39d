// Fuzz target for the whole road of the tool: opens the input through the engine facade as the
// driver does, removes encryption the empty password opens, and renders the first pages at a low
// resolution after joining their contents. Failures the engine reports with its own exception
// are expected; anything else escaping is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Base.h"
#include "Engine.h"

namespace {

// Pages rendered per input; later pages take the same code paths.
constexpr int32_t kMaxPages = 3;
// Low resolution keeps the raster small; the interpreter still runs all of the content.
constexpr int32_t kResolution = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TEngine facade;
  if (facade.OpenDocumentStream(ByteString(reinterpret_cast<const char*>(data), size)) !=
      TOpenResult::Succeeded) {
    return 0;
  }
  try {
    if (facade.EncryptionKind() != TEncryptionState::None) {
      facade.RemoveEncryption();
    }
    const int32_t pages = std::min(facade.CountPages(), kMaxPages);
    for (int32_t page = 1; page <= pages; ++page) {
      if (facade.GoToPage(page) == 0) {
        break;
      }
      facade.RasterizePage(kResolution, page);
    }
  } catch (const EParvellError&) {
    // Reported by the tool as a failed document.
  }
  return 0;
}
