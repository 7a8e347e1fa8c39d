// The page render driver and the content stream interpreter.
//
// The driver measures a page from its boxes and rotation, creates a white 24-bit raster of the
// right pixel size, builds the matrix from page space to raster pixels, attaches a raster surface
// and lets the interpreter draw the page's content; it then writes the raster to the caller's
// byte string as a BMP image. The interpreter tokenizes content text, keeps an operand stack and
// the graphics state, converts colours through the colour manager and the colour space objects
// and issues drawing orders to the surface. A probe (ProbePage) runs the content on a surface
// that draws nothing, to learn which samples of the verdict colours can reach. A TPDFRenderer
// lives for one render call and owns its raster, its colour manager and every colour space object
// it creates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Base.h"
#include "canvas/Canvas.h"
#include "colour/ColourSpaces.h"
#include "image/ImageDecoder.h"
#include "render/CairoLayer.h"
#include "render/PageRaster.h"

class TPDFObject;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFIndRef;
class TPDFStructure;
class TRasterSurface;
class TPDFSimpleColorManager;
class TPDFColourSpace;
class TPDFImageCache;
class TPDFFontCollection;
class TPDFType3Rasterizer;
class TCairoPaint;
class TPattern;
class TOptionalContent;
class TSampleRegion;
struct _cairo_surface;

// Largest raster, in pixels, that a render creates. A page that would need more (a huge MediaBox,
// a high resolution) is rendered at the highest resolution that fits, so a hostile box cannot make
// the run allocate gigabytes. 14400 x 14400 points is the largest page ISO 32000 allows.
inline constexpr int64_t kMaxRasterPixels = int64_t{14400} * 14400 / 2;
// Longest raster side, in pixels: the largest image surface the graphics library makes.
inline constexpr double kMaxRasterSide = 32767;

// Limits that keep hostile content from exhausting the stack, memory or time:
// - nested runs (forms inside forms, glyph procedures, appearances); a deeper "Do" is skipped;
inline constexpr int32_t kMaxRunDepth = 48;
// - saved graphics states of one run; a "q" beyond this saves nothing, and its "Q" restores the
//   deepest state that was saved;
inline constexpr int32_t kMaxStateDepth = 8192;
// - operands waiting on the stack; when full, the oldest half is dropped (real content never
//   leaves more than a few hundred operands behind);
inline constexpr size_t kMaxOperands = size_t{1} << 20;
// - segments of one path; a longer path ends the run with a rendering exception;
inline constexpr int64_t kMaxPathSegments = int64_t{2} << 20;
// - work of one render: every content byte read counts 1, every token 16 and every run 16384.
//   Forms that draw other forms many times over can multiply a small file into years of work;
//   past this budget every run ends with a rendering exception.
inline constexpr int64_t kMaxRenderWork = int64_t{1} << 30;
inline constexpr int64_t kRunWork = 16384;
// - total length of a page's joined content streams.
inline constexpr size_t kMaxContentLength = size_t{512} << 20;
// - pen width in device pixels; a wider pen covers any raster a render can create, and a pen of
//   astronomic width makes the stroker work without end.
inline constexpr double kMaxPenWidth = 1e6;
// - soft masks being made at once (a mask's group that sets a mask, ...), and the pixels of all
//   soft masks one render makes; a mask past either limit is not applied.
inline constexpr int32_t kMaxMaskDepth = 4;
inline constexpr int64_t kMaxMaskPixels = int64_t{1} << 28;
// - layer and mask pixels charged as one unit of work.
inline constexpr int64_t kLayerPixelsPerWork = 8;

// The graphics state of the content interpreter, copied as a whole by q, Q and nested runs.
// Colours are device colours (red in the low byte, then green, then blue); the colour spaces are
// shared objects owned by the renderer or the colour module. The matrix copy is the current matrix
// as of the last "cm" (or the start of the run); Q restores the renderer's current matrix from it.
struct TPDFGraphicsState {
  double currentX = 0;  // device position of the end of the last path segment
  double currentY = 0;
  uint32_t fillColor = 0;
  uint32_t strokeColor = 0;
  // The pattern painting instead of the colour, set by "scn" in a Pattern space (nullptr: none).
  std::shared_ptr<const TCairoPaint> fillPaint;
  std::shared_ptr<const TCairoPaint> strokePaint;
  TPDFColourSpace* fillSpace = nullptr;  // nullptr: DeviceGray, the initial space
  TPDFColourSpace* strokeSpace = nullptr;
  double lineWidth = 1.0;  // user space units
  int32_t lineCap = 0;
  int32_t lineJoin = 0;
  double miterLimit = 10.0;
  TPDFMatrix matrixCopy;
  TPDFMatrix textMatrix;
  TPDFMatrix textLineMatrix;
  double horizontalScaling = 100.0;  // percent
  double fontSize = 12.0;
  ByteString fontName;  // the operand of "Tf", or the reference text of an ExtGState /Font
  double leading = 0;
  double characterSpacing = 0;
  double wordSpacing = 0;
  double textRise = 0;
  int32_t textRenderMode = 0;
  double strokeAlpha = 1.0;
  double fillAlpha = 1.0;
  TPDFClipHandle clipToken = 0;  // the surface's saved clip at the last q
  double dashPhase = 0;
  std::vector<double> dashArray;
  // The soft mask set by "gs" (unset: none), in raster pixels.
  TCairoSoftMask softMask;
};

// The state of one interpretation run: the content text with its read position, the operand
// stack, the graphics state and its stack, and the marked-content visibility. Runs nest (forms,
// glyph procedures, appearances); each has its own TPDFContentRun, all share the renderer.
struct TPDFContentRun {
  TRasterSurface* surface = nullptr;
  TPDFObject* object = nullptr;         // page dictionary, form stream or Type 3 font dictionary
  TPDFDictionary* resources = nullptr;  // none for a run without resources
  ByteString content;
  size_t position = 0;  // index of the next byte to read (reported 1-based)
  // The current matrix as the run began: the default space of its page or form, to which the
  // patterns it uses are mapped.
  TPDFMatrix baseMatrix;
  // Operands are tokens as written (numbers, names with their slash, strings with delimiters);
  // they point into `content`.
  std::vector<ByteView> operands;
  int32_t textOperandCount = 0;  // operands the next text-showing operator uses
  TPDFGraphicsState state;
  std::vector<TPDFGraphicsState> states;  // index 1..depth hold the saved states
  int32_t depth = 0;
  int32_t unsavedDepth = 0;  // "q" operators past kMaxStateDepth not yet closed by "Q"
  bool pathInProgress = false;
  int64_t pathSegments = 0;
  bool visible = true;
  std::vector<bool> visibility;  // saved visible flags of open marked-content sequences
  bool uncolouredGlyph = false;  // set by "d1": colour operators do nothing
};

// Six numbers of a PDF array (references resolved) as a matrix; false (and `m` unchanged) unless
// the object is an array of exactly six numbers.
bool ReadMatrix(TPDFObject* object, TPDFMatrix& m);

// What the renders of one page share (a probe and the renders that follow it read the same
// page): the images they decoded, with the colour manager they were made with, and the content
// streams they decoded, up to kMaxSharedContentBytes of them.
inline constexpr size_t kMaxSharedContentBytes = size_t{64} << 20;
struct TPageShared {
  TPDFSimpleColorManager manager;
  TPDFImageCache images{manager};
  std::unordered_map<const TPDFStream*, ByteString> contents;
  size_t contentBytes = 0;
};

class TPDFRenderer {
 public:
  TPDFRenderer();
  ~TPDFRenderer();
  TPDFRenderer(const TPDFRenderer&) = delete;
  TPDFRenderer& operator=(const TPDFRenderer&) = delete;

  void SetResolution(double dpi) { resolution_ = dpi; }
  void SetSettings(const TRenderSettings& settings) { settings_ = settings; }
  // The page to render; nullptr renders the empty default page.
  void SetPageDictionary(TPDFDictionary* page) { page_ = page; }
  // Fonts shared with other renders of the same document (nullptr: the render's own). Whoever
  // shares them drops them when the document changes.
  void SetFonts(TPDFFontCollection* fonts) { fonts_ = fonts != nullptr ? fonts : ownFonts_.get(); }
  // What this render shares with the other renders of its page (nullptr: nothing). Whoever
  // shares it drops it when the page or the document changes.
  void SetPageShared(TPageShared* shared);
  // The document's optional content configuration (nullptr: none; each group then follows its
  // own dictionary). Not owned; must outlive the render.
  void SetOptionalContent(const TOptionalContent* optionalContent);

  // Page setup, then drawing. Failures of page setup or of attaching the surface propagate;
  // content failures are recorded in the message text.
  void RenderPage();
  // Runs the page's content on a probe surface (TRasterSurface::AttachProbe), drawing nothing and
  // making no raster, and returns the region of the page's N x N sample (N: the settings'
  // sampled grid) where painting orders that may not be grey can land: every sample outside it
  // is grey in the raster RenderPage makes. The probe skips what cannot change a colour (glyph
  // outlines of grey text, soft masks, clips) and stops once every sample is marked. Null when
  // the page cannot be set up, its raster would have more than kMaxProbedPixels (RenderPage may
  // fail to make it), or N is not positive or above kMaxProbedGrid. Never throws.
  std::shared_ptr<TSampleRegion> ProbePage();

  // Runs one piece of content on `surface`: a page dictionary (its /Contents, or `contentText`
  // for a Type 3 font dictionary), or a form or appearance stream reached through `reference`
  // (a stream without a reference has no content). EParvellError raised while it runs ends the
  // run and sets the message text; what was drawn stays.
  void InterpretContent(TRasterSurface& surface, TPDFObject* object, const ByteString* contentText,
                        TPDFIndRef* reference);

  const ByteString& MessageText() const { return messageText_; }
  int32_t PixelWidth() const { return pixelWidth_; }
  int32_t PixelHeight() const { return pixelHeight_; }
  double Resolution() const { return resolution_; }
  const TPDFMatrix& CurrentMatrix() const { return matrix_; }
  // Hands the drawn raster over; the renderer keeps none afterwards.
  TPageRaster TakeRaster();

 private:
  // A colour space object loaded for one operand and one colour space array.
  struct TSpaceEntry {
    ByteString operandText;
    const TPDFArray* array = nullptr;
    std::unique_ptr<TPDFColourSpace> space;
  };
  // Measures the page and builds its matrix; makes the white raster when `makeRaster`.
  void SetUpPage(bool makeRaster);
  // Runs the page's content on `surface` (set up for it) from the page's matrix.
  void RunPage(TRasterSurface& surface);

  // Interpretation (ContentInterpreter.cpp).
  void RunContent(TPDFContentRun& run);
  void LoadRunResources(TPDFContentRun& run, bool hasContentText);
  void LoadRunContent(TPDFContentRun& run, TPDFIndRef* reference);
  // The decoded data of a content stream, from the page's shared streams when they hold it.
  ByteString DecodedContent(const TPDFStream& stream);
  void ChargeWork(int64_t amount);
  void ExecuteOperator(TPDFContentRun& run, int op);
  void PushOperand(TPDFContentRun& run, ByteView token);
  double PopNumber(TPDFContentRun& run);
  ByteView PopOperand(TPDFContentRun& run);
  void SaveState(TPDFContentRun& run);
  void RestoreState(TPDFContentRun& run);
  void ConcatMatrix(TPDFContentRun& run, const TPDFMatrix& m);
  bool DevicePoint(double x, double y, double& dx, double& dy) const;
  void BeginPathIfNeeded(TPDFContentRun& run);
  void CountSegments(TPDFContentRun& run, int64_t count);
  void EndPath(TPDFContentRun& run);
  void ApplyStrokeState(TPDFContentRun& run);
  void ApplyFillState(TPDFContentRun& run, int32_t rule);
  void SetDash(TPDFContentRun& run);
  void SetGraphicsStateParameters(TPDFContentRun& run, ByteView name);
  // Soft masks and transparency groups (SoftMasks.cpp).
  void SetSoftMask(TPDFContentRun& run, TPDFObject* entry);
  TCairoSoftMask MakeSoftMask(TPDFContentRun& run, TPDFDictionary& mask, TPDFStream& group,
                              TPDFIndRef* reference);
  // Draws a form that is a transparency group as one layer when that changes its pixels (an
  // alpha below 1 or a soft mask). False when the form is to be drawn as any form is.
  bool DrawTransparencyGroup(TPDFContentRun& run, TPDFStream& form, TPDFIndRef* reference);
  // Runs a form with the group state ISO 32000 gives a group's content: alpha 1, no soft mask.
  void DrawGroupContent(TPDFContentRun& run, TPDFStream& form, TPDFIndRef* reference);
  // The raster pixels of a form's /BBox under its /Matrix and the current matrix; false when the
  // form has no usable box.
  bool FormDeviceBox(TPDFStream& form, double box[4]) const;
  TPDFColourSpace* ResolveColorSpace(TPDFContentRun& run, ByteView operand);
  TPDFColourSpace* ResolveColourSpaceObject(TPDFContentRun& run, ByteView operand,
                                            TPDFObject* space, int32_t depth);
  void SetColor(TPDFContentRun& run, bool stroke);
  // Pops the components of a colour in `space`; false for a space the interpreter does not set
  // colours in.
  bool PopColour(TPDFContentRun& run, TPDFColourSpace* space, uint32_t& color);
  // Shadings and patterns (ShadingDrawing.cpp): "sh", and the paint of a pattern named by a
  // "scn" operand (an uncoloured pattern paints in `colour`).
  void PaintShading(TPDFContentRun& run, ByteView operand);
  std::shared_ptr<const TCairoPaint> PatternPaint(TPDFContentRun& run, ByteView operand,
                                                  uint32_t colour);
  std::shared_ptr<const TCairoPaint> TilingPaint(TPDFContentRun& run, TPattern& pattern,
                                                 const TPDFMatrix& toDevice, uint32_t colour);
  void BeginMarkedContent(TPDFContentRun& run, bool withProperties);
  void EndMarkedContent(TPDFContentRun& run);
  void DrawXObject(TPDFContentRun& run, ByteView operand);
  void DrawForm(TPDFContentRun& run, TPDFStream& form, TPDFIndRef* reference);
  void InlineImage(TPDFContentRun& run);
  void ShowText(TPDFContentRun& run);
  // Annotations (Annotations.cpp): the page's visible annotations from their normal appearances.
  void DrawAnnotations(TPDFContentRun& run);
  void DrawAnnotation(TPDFContentRun& run, TPDFDictionary& annotation);
  // Runs the procedure of Type 3 glyph `name` at (x, y) of the glyph space under `glyphMatrix`.
  void DrawType3Glyph(TPDFContentRun& run, TPDFType3Rasterizer& font, const TPDFMatrix& glyphMatrix,
                      ByteView name, double x, double y);
  // Makes the graphics state's font current in the font cache (for "Tf", "Q" and "gs" /Font).
  void SelectFont(TPDFContentRun& run);
  void MoveTextLine(TPDFContentRun& run, double tx, double ty);
  ByteString ParsedName(ByteView operand);

  double resolution_ = 72;
  TRenderSettings settings_;
  TPDFDictionary* page_ = nullptr;
  ByteString messageText_;
  int32_t pixelWidth_ = 0;
  int32_t pixelHeight_ = 0;
  TPDFMatrix matrix_;      // the current matrix, shared by all runs
  TPDFMatrix pageMatrix_;  // the current matrix as it stood when the page's run began
  struct TSurfaceDeleter {
    void operator()(_cairo_surface* surface) const;
  };
  std::unique_ptr<_cairo_surface, TSurfaceDeleter> raster_;

  std::unique_ptr<TPDFSimpleColorManager> colorManager_;
  // Decoded image XObjects of this render, keyed by reference (uses colorManager_), and the
  // cache in use (this one or the page's shared one).
  std::unique_ptr<TPDFImageCache> imageCache_;
  TPDFImageCache* images_ = nullptr;
  TPageShared* shared_ = nullptr;
  // The fonts of this render, loaded when text first selects them (or kept from earlier renders
  // of the document, when they are shared).
  std::unique_ptr<TPDFFontCollection> ownFonts_;
  TPDFFontCollection* fonts_ = nullptr;
  const TOptionalContent* optionalContent_ = nullptr;  // never null
  // Separation, DeviceN and Lab spaces loaded while interpreting.
  std::vector<TSpaceEntry> loadedSpaces_;
  TPDFDictionary* fallbackResources_ = nullptr;
  TPDFGraphicsState savedState_;
  bool useSavedState_ = false;
  // The next run draws an uncoloured pattern cell: its colour operators do nothing.
  bool uncolouredNextRun_ = false;
  // Paints of the patterns used so far, by pattern object, base matrix and colour.
  struct TPaintCacheEntry {
    const TPDFObject* pattern = nullptr;
    TPDFMatrix base;
    uint32_t colour = 0;
    std::shared_ptr<const TCairoPaint> paint;
  };
  std::vector<TPaintCacheEntry> paintCache_;
  // Tiling pattern cells being drawn: a cell that uses its own pattern paints nothing with it.
  std::vector<const TPDFStream*> patternsInProgress_;
  // Forms being drawn, outermost first: a form found here again draws itself and is skipped.
  std::vector<const TPDFStream*> formsInProgress_;
  // The last soft mask made and what it was made from: "gs" with the same mask in the same
  // place reuses it.
  struct TMadeMask {
    const TPDFDictionary* dictionary = nullptr;
    TPDFMatrix matrix;
    TCairoRegion clip;
    uint32_t fillColor = 0;
    uint32_t strokeColor = 0;
    TCairoSoftMask mask;
  };
  TMadeMask lastMask_;
  int32_t maskDepth_ = 0;
  int64_t maskPixels_ = 0;
  int32_t runDepth_ = 0;
  int64_t work_ = 0;
  // Parses operand tokens (names with # escapes, strings) without adding objects to the
  // document's store; emptied after each use.
  std::unique_ptr<TPDFStructure> scratch_;
};

// Raster pixels past which ProbePage does not probe: making a raster that large could fail.
inline constexpr int64_t kMaxProbedPixels = int64_t{1} << 24;
// Largest N of an N x N sample that ProbePage marks (its region keeps a number per sample).
inline constexpr int32_t kMaxProbedGrid = 1024;

// Renders one page dictionary (nullptr: the empty default page) and returns its raster; the
// renderer's message text goes to `message`. Failures of page setup propagate.
TPageRaster RenderPageRaster(TPDFDictionary* page, ByteString& message,
                             const TRenderSettings& settings, double resolution,
                             TPDFFontCollection* fonts = nullptr,
                             const TOptionalContent* optionalContent = nullptr,
                             TPageShared* shared = nullptr);
// TPDFRenderer::ProbePage of one page dictionary, set up as RenderPageRaster sets it up.
std::shared_ptr<TSampleRegion> ProbePageColours(TPDFDictionary* page,
                                                const TRenderSettings& settings, double resolution,
                                                TPDFFontCollection* fonts = nullptr,
                                                const TOptionalContent* optionalContent = nullptr,
                                                TPageShared* shared = nullptr);
