// The engine facade: the single entry point through which the command-line tool reaches the PDF
// engine. It owns the current document (at first a blank one-page document) with its current
// page; a failed open keeps it, a successful open replaces and frees it. It turns internal
// failures of opening into small integer results and hands its fixed rendering settings to every
// render. Fonts read while rendering one page serve the document's later pages.
#pragma once

#include <memory>

#include "Base.h"
#include "document/SecurityHandler.h"
#include "render/Renderer.h"

class TPDFDocument;
class TPDFFontCollection;
class TOptionalContent;
class TSampleRegion;

// Results of opening a document. A failed open leaves the current document as it was.
enum class TOpenResult : int32_t {
  Failed = 0,      // not readable as a PDF document
  Succeeded = 1,   // opened, made current, page 1 selected
  NoPageTree = 2,  // the catalog has no page tree dictionary
  // The page tree lies in encrypted data that only a user password opens (for example in an
  // object stream), so the document needs a password rather than lacking a page tree.
  NeedsPassword = 3,
};

class TEngine {
 public:
  TEngine();
  ~TEngine();
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;

  // Names are UTF-8, or UTF-16BE after the bytes FE FF.
  TOpenResult OpenDocumentFile(const ByteString& name);
  // The same for a document held in memory.
  TOpenResult OpenDocumentStream(ByteString bytes);
  // Opens the file with `password` (tried as user, then as owner password) instead of the empty
  // one; a password that opens the document decrypts it as a whole.
  TOpenResult OpenDocumentFileWithPassword(const ByteString& name, const ByteString& password);

  int32_t CountPages() const;
  int32_t GoToPage(int32_t page);
  double CurrentPageHeight() const;
  double CurrentPageWidth() const;

  TEncryptionState EncryptionKind() const;
  int32_t RemoveEncryption();
  TSecurityAnswer QuerySecurity(TSecurityItem item) const;

  // Renders `page` (clamped to the page range) at `resolution` dpi into a raster. Render failures
  // propagate after the current page is restored.
  // With sampledGrid N > 0 only the rows an N x N sample reads (SamplePosition) are sure to be
  // drawn: fills may skip the others. 0 draws every row.
  // With a `region` of that N x N sample (from ColourRegion), only its samples are sure to be
  // drawn, and painting orders that reach none of them are not drawn.
  TPageRaster RasterizePage(int32_t resolution, int32_t page, int32_t sampledGrid = 0,
                            std::shared_ptr<const TSampleRegion> region = nullptr);
  // The samples of an N x N sample of `page`'s raster (clamped as above) at `resolution` dpi that
  // painting orders that may not be grey can reach (TPDFRenderer::ProbePage): every other sample
  // is grey in the raster RasterizePage makes. Draws nothing. Null when the probe cannot tell;
  // never throws.
  std::shared_ptr<const TSampleRegion> ColourRegion(int32_t resolution, int32_t page,
                                                    int32_t sampleSize);

  const ByteString& LastRenderMessage() const { return lastRenderMessage_; }
  TPDFDocument& CurrentDocument() { return Current(); }

 private:
  TOpenResult OpenBytes(ByteString bytes, const ByteString* password);
  TPDFDocument& Current() const;
  template <typename TDraw>
  auto WithPage(int32_t page, const TDraw& draw);

  // The current document; none until a file is opened or the blank document is first reached.
  mutable std::unique_ptr<TPDFDocument> current_;
  // The fonts that renders of the current document have read, kept from page to page; dropped
  // whenever the document changes.
  std::unique_ptr<TPDFFontCollection> fonts_;
  // The optional content configuration of the current document, read at its first render and
  // dropped with the fonts.
  std::unique_ptr<TOptionalContent> optionalContent_;
  // What the renders of one page of the current document share (the probe and the renders of a
  // page decode the same images and content streams), and that page. Dropped with the fonts and
  // when another page is rendered, so that a document of many scanned pages keeps one page's.
  std::unique_ptr<TPageShared> pageShared_;
  int32_t sharedPage_ = 0;
  ByteString lastRenderMessage_;
};
