// The page render driver: measures a page from its boxes and rotation, creates a white 24-bit
// raster of the right pixel size, builds the matrix from page space to raster pixels, lets the
// content interpreter draw, and writes the raster to the caller's byte string as a BMP image.
// A TPDFRenderer lives for one render call and owns its raster.
#pragma once

#include <memory>

#include "ParvellBase.h"
#include "render/ParvellGenericCanvas.h"

class TPDFDictionary;
struct _cairo_surface;

// The graphics settings handed to every render.
struct TGDIPlusSettings {
  ByteString libraryFileName = "gdiplus.dll";
  bool AntiAlias = true;
  bool UseGraphicsLibrary = true;
  bool thirdSwitch = true;  // carried along; nothing reads it
  bool SmoothImages = false;
};

// Largest raster, in pixels, that a render creates. A page that would need more (a huge MediaBox,
// a high resolution) is rendered at the highest resolution that fits, so a hostile box cannot make
// the run allocate gigabytes. 14400 x 14400 points is the largest page ISO 32000 allows.
inline constexpr int64_t kMaxRasterPixels = int64_t{14400} * 14400 / 2;

class TPDFRenderer {
 public:
  TPDFRenderer();
  ~TPDFRenderer();
  TPDFRenderer(const TPDFRenderer&) = delete;
  TPDFRenderer& operator=(const TPDFRenderer&) = delete;

  void SetResolution(double dpi) { resolution_ = dpi; }
  void SetSettings(const TGDIPlusSettings& settings) { settings_ = settings; }
  // The page to render; nullptr renders the empty default page.
  void SetPageDictionary(TPDFDictionary* page) { page_ = page; }

  // Page setup, then drawing. Failures of page setup propagate; content failures are recorded in
  // the message text.
  void RenderPage();

  const ByteString& MessageText() const { return messageText_; }
  int32_t PixelWidth() const { return pixelWidth_; }
  int32_t PixelHeight() const { return pixelHeight_; }
  const TPDFMatrix& CurrentMatrix() const { return matrix_; }
  // Appends the raster as an uncompressed 24-bit bottom-up BMP file image.
  void WriteBmp(ByteString& out) const;
  // Red, green and blue of one raster pixel (x from the left, y from the top).
  void PixelAt(int32_t x, int32_t y, uint8_t rgb[3]) const;

 private:
  void SetUpPage();

  double resolution_ = 72;
  TGDIPlusSettings settings_;
  TPDFDictionary* page_ = nullptr;
  ByteString messageText_;
  int32_t pixelWidth_ = 0;
  int32_t pixelHeight_ = 0;
  TPDFMatrix matrix_;
  struct TSurfaceDeleter {
    void operator()(_cairo_surface* surface) const;
  };
  std::unique_ptr<_cairo_surface, TSurfaceDeleter> raster_;
};

// Renders one page dictionary (nullptr: the empty default page) and appends the output for the
// option to `stream`: option 0 writes a BMP file image; options the tool never asks for write
// nothing. Returns 1; the renderer's message text goes to `message`.
int32_t RenderPageOutput(TPDFDictionary* page, int32_t option, ByteString& message,
                         ByteString& stream, const TGDIPlusSettings& settings,
                         uint8_t jpegQuality, double resolution);
