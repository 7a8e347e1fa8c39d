#include "Engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "colour/ColourSpaces.h"
#include "document/Document.h"
#include "document/PageTree.h"
#include "document/SecurityHandler.h"
#include "font/FontCollection.h"
#include "image/ImageDecoder.h"
#include "objects/Objects.h"
#include "render/OptionalContent.h"

namespace {

// A name that starts with the bytes FE FF is UTF-16BE; anything else is UTF-8 already, which is
// what Linux file names are. The UTF-16 form is re-encoded as UTF-8 (malformed units become
// U+FFFD).
ByteString FileNameFromBytes(const ByteString& name) {
  if (name.size() <= 1 || static_cast<uint8_t>(name[0]) != 0xFE ||
      static_cast<uint8_t>(name[1]) != 0xFF) {
    return name;
  }
  ByteString units = name.substr(2);
  if (units.size() % 2 != 0) {
    units.push_back('\0');
  }
  ByteString utf8;
  const auto put = [&utf8](uint32_t code) {
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (code >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  };
  for (size_t i = 0; i < units.size(); i += 2) {
    uint32_t unit = (static_cast<uint8_t>(units[i]) << 8) | static_cast<uint8_t>(units[i + 1]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < units.size()) {
      const uint32_t low =
          (static_cast<uint8_t>(units[i + 2]) << 8) | static_cast<uint8_t>(units[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    put(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return utf8;
}

struct TDescriptorCloser {
  int descriptor;
  ~TDescriptorCloser() { close(descriptor); }
};

// Reads a whole regular file into `bytes`. Anything else is refused without reading: a folder, a
// pipe (which would wait for a writer for ever) or a device such as /dev/zero reached through a
// link (which never ends). The pipe must not block the open itself, hence O_NONBLOCK, which
// regular files ignore.
bool ReadRegularFile(const ByteString& name, ByteString& bytes) {
  if (name.empty() || name.find('\0') != ByteString::npos) {
    return false;
  }
  const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  const TDescriptorCloser closer{descriptor};
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  bytes.clear();
  bytes.reserve(static_cast<size_t>(std::max<off_t>(info.st_size, 0)));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count == 0) {
      return true;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(count));
  }
}

}  // namespace

TEngine::TEngine() = default;

TPDFDocument& TEngine::Current() const {
  if (!current_) {
    // The blank one-page document, built when first reached: most runs open a file before
    // anything asks, and building it costs a digest (its identifier), which would start the
    // cryptographic library for nothing.
    auto blank = std::make_unique<TPDFDocument>();
    blank->BuildBlankDocument();
    blank->PageTree().ActivatePage(1);
    current_ = std::move(blank);
  }
  return *current_;
}

TEngine::~TEngine() = default;

TOpenResult TEngine::OpenDocumentFile(const ByteString& name) {
  ByteString bytes;
  try {
    if (!ReadRegularFile(FileNameFromBytes(name), bytes)) {
      return TOpenResult::Failed;
    }
  } catch (const std::exception&) {
    return TOpenResult::Failed;  // a file larger than the memory the run can have
  }
  return OpenBytes(std::move(bytes), nullptr);
}

TOpenResult TEngine::OpenDocumentFileWithPassword(const ByteString& name,
                                                  const ByteString& password) {
  ByteString bytes;
  try {
    if (!ReadRegularFile(FileNameFromBytes(name), bytes)) {
      return TOpenResult::Failed;
    }
  } catch (const std::exception&) {
    return TOpenResult::Failed;
  }
  return OpenBytes(std::move(bytes), &password);
}

TOpenResult TEngine::OpenDocumentStream(ByteString bytes) {
  return OpenBytes(std::move(bytes), nullptr);
}

TOpenResult TEngine::OpenBytes(ByteString bytes, const ByteString* password) {
  try {
    auto document = std::make_unique<TPDFDocument>();
    if (password != nullptr) {
      document->SetOpenPassword(*password);
    }
    if (!document->ReadDocument(std::move(bytes))) {
      if (document->NeedsPassword()) {
        return TOpenResult::NeedsPassword;
      }
      return document->NoPageTree() ? TOpenResult::NoPageTree : TOpenResult::Failed;
    }
    // No operation of the facade reaches a document once another one is current, so the one
    // that was current is freed here: a folder of thousands of files would otherwise keep every
    // file's bytes and objects until the end of the run.
    fonts_.reset();
    optionalContent_.reset();
    pageShared_.reset();
    current_ = std::move(document);
    return TOpenResult::Succeeded;
  } catch (const std::exception&) {
    return TOpenResult::Failed;
  }
}

int32_t TEngine::CountPages() const {
  return Current().PageTree().TotalPages();
}

int32_t TEngine::GoToPage(int32_t page) {
  TPDFPageTree& tree = Current().PageTree();
  if (EncryptionKind() == TEncryptionState::Standard) {
    tree.PreloadCurrentPage();
  }
  tree.ActivatePage(page);
  return tree.CurrentPageNumber() == page ? 1 : 0;
}

double TEngine::CurrentPageHeight() const {
  return Current().PageTree().MeasureHeight() * Current().UnitScale();
}

double TEngine::CurrentPageWidth() const {
  return Current().PageTree().MeasureWidth() * Current().UnitScale();
}

TEncryptionState TEngine::EncryptionKind() const {
  return Current().EncryptionState();
}

int32_t TEngine::RemoveEncryption() {
  if (!Current().DecryptDocument()) {
    return 0;
  }
  fonts_.reset();  // fonts and images read before may hold data that was still encrypted
  optionalContent_.reset();
  pageShared_.reset();
  GoToPage(Current().PageTree().CurrentPageNumber());
  return 1;
}

TSecurityAnswer TEngine::QuerySecurity(TSecurityItem item) const {
  return Current().Security().QuerySecurity(item);
}

// Runs `draw` on the page dictionary of `page` (clamped to the page range) with the engine's
// fonts and optional content, and selects the current page again afterwards.
template <typename TDraw>
auto TEngine::WithPage(int32_t page, const TDraw& draw) {
  TPDFPageTree& tree = Current().PageTree();
  const int32_t remembered = tree.CurrentPageNumber();
  const int32_t count = CountPages();
  if (page < 1) {
    page = 1;
  }
  if (page > count) {
    page = count;
  }
  struct TRestorePage {
    TEngine& facade;
    int32_t page;
    // Re-selecting a page of a loaded document does not fail; a destructor must not throw anyway.
    ~TRestorePage() {
      try {
        facade.GoToPage(page);
      } catch (const std::exception&) {
      }
    }
  } restore{*this, remembered};
  if (!fonts_) {
    fonts_ = std::make_unique<TPDFFontCollection>();
  }
  if (!optionalContent_) {
    optionalContent_ = std::make_unique<TOptionalContent>(Current().Catalog());
  }
  if (!pageShared_ || sharedPage_ != page) {
    pageShared_.reset();
    pageShared_ = std::make_unique<TPageShared>();
    sharedPage_ = page;
  }
  return draw(tree.FindPage(page));
}

TPageRaster TEngine::RasterizePage(int32_t resolution, int32_t page, int32_t sampledGrid,
                                   std::shared_ptr<const TSampleRegion> region) {
  lastRenderMessage_.clear();
  TRenderSettings settings;
  settings.sampledGrid = std::max(sampledGrid, 0);
  settings.region = std::move(region);
  return WithPage(page, [&](TPDFDictionary* dictionary) {
    return RenderPageRaster(dictionary, lastRenderMessage_, settings, resolution, fonts_.get(),
                            optionalContent_.get(), pageShared_.get());
  });
}

std::shared_ptr<const TSampleRegion> TEngine::ColourRegion(int32_t resolution, int32_t page,
                                                           int32_t sampleSize) {
  TRenderSettings settings;
  settings.sampledGrid = sampleSize;
  try {
    return WithPage(page, [&](TPDFDictionary* dictionary) {
      return std::shared_ptr<const TSampleRegion>(
          ProbePageColours(dictionary, settings, resolution, fonts_.get(), optionalContent_.get(),
                           pageShared_.get()));
    });
  } catch (const std::exception&) {
    return nullptr;
  }
}
