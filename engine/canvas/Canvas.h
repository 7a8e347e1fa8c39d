// Types the rendering subsystem shares: the affine matrix with its multiplication and point
// transformation, the decoded picture that surfaces draw, the abstract drawing surface
// TPDFGenericCanvas, and the recorded outline TPDFGenericShape that glyph rasterizers build once
// and replay onto a surface under any matrix.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// An affine matrix [a b c d e f] in the PDF order: (x, y) maps to (a x + c y + e, b x + d y + f).
struct TPDFMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // X x Y: the matrix that applies X first and then Y.
  static TPDFMatrix Multiply(const TPDFMatrix& x, const TPDFMatrix& y);
  // current := m x current, as the operator "cm" concatenates (m is applied to a point first).
  void Concat(const TPDFMatrix& m) { *this = Multiply(m, *this); }
  void Transform(double x, double y, double& outX, double& outY) const;
  // True when all six numbers are finite.
  bool IsFinite() const;
  bool operator==(const TPDFMatrix&) const = default;
};

// Pixels that a picture makes when they are read rather than holds: a compact form (such as a
// bi-level bitmap and its two colours) that gives the colour and opacity of any pixel, so that a
// drawing which reads a small part of a large picture converts only that part.
class TPDFPixelSource {
 public:
  virtual ~TPDFPixelSource() = default;
  // Whether the pixels carry opacities (else every pixel is opaque).
  virtual bool HasAlpha() const = 0;
  // The pixels of `row` at `columns` (each within the picture): red, green and blue bytes to
  // rgb[3 i], rgb[3 i + 1], rgb[3 i + 2], and with HasAlpha the opacity to alpha[i].
  virtual void Read(int32_t row, std::span<const int32_t> columns, uint8_t* rgb,
                    uint8_t* alpha) const = 0;
};

// A decoded picture as surfaces draw it: width x height pixels, rows from the top down, three
// bytes per pixel in the order red, green, blue. `alpha` is empty for an opaque picture, or holds
// one byte per pixel (0 transparent, 255 opaque; straight, not premultiplied). A picture whose
// buffers do not match its size is not drawn. A picture with a `source` holds no buffers: its
// pixels come from the source.
struct TPDFPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> alpha;
  std::unique_ptr<const TPDFPixelSource> source;

  // Sizes positive, and a source with no buffers or buffers of exactly the sizes they must have.
  bool IsValid() const;
  bool HasAlpha() const { return source != nullptr ? source->HasAlpha() : !alpha.empty(); }
  // The pixels of `row` at `columns` of a valid picture, from its buffers or its source, as
  // TPDFPixelSource::Read gives them.
  void Read(int32_t row, std::span<const int32_t> columns, uint8_t* rgb, uint8_t* alpha) const;
};

// The abstract drawing surface. It knows nothing of PDF: paths arrive in device coordinates
// (pixels of the target, already transformed), painting orders work on the current path with the
// state the concrete surface was given through its own setters, and pictures are placed on
// parallelograms. Painting orders end the current path. The operations keep this order.
class TPDFGenericCanvas {
 public:
  TPDFGenericCanvas() = default;
  TPDFGenericCanvas(const TPDFGenericCanvas&) = delete;
  TPDFGenericCanvas& operator=(const TPDFGenericCanvas&) = delete;
  virtual ~TPDFGenericCanvas() = default;

  // Starts a new, empty current path; a path that was not painted is dropped.
  virtual void NewPath() = 0;
  // Begins a new figure at (x, y), which becomes the current point.
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  // Cubic Bezier from the current point with control points (x1, y1), (x2, y2) to (x3, y3).
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  // Quadratic Bezier from the current point with control point (cx, cy) to (x, y).
  virtual void QuadTo(double cx, double cy, double x, double y) = 0;
  // Closes the current figure with a segment back to its start.
  virtual void ClosePath() = 0;
  virtual void StrokePath() = 0;
  virtual void FillPath() = 0;
  // Fills, then strokes the current path.
  virtual void FillStrokePath() = 0;
  // Draws `picture` with its top-left corner on (x1, y1), its top-right corner on (x2, y2) and
  // its bottom-left corner on (x3, y3).
  virtual void DrawPicture(const TPDFPicture& picture, double x1, double y1, double x2, double y2,
                           double x3, double y3) = 0;
  // Whether the canvas needs no more of an outline than where it lies (a surface that only
  // measures): a recorded outline then replays as the parallelogram its points' box maps to.
  virtual bool OutlineBoxSuffices() const { return false; }
};

// Command kinds of a recorded outline, with their stored codes.
enum class TShapeCommandKind : uint8_t {
  NewPath = 0,
  MoveTo = 1,
  LineTo = 2,
  CurveTo = 3,
  QuadTo = 4,
  ClosePath = 5,
  StrokePath = 6,
  FillPath = 7,
  FillStrokePath = 8,
};

// One recorded command and the points it holds: MoveTo and LineTo hold the end point in p[0];
// CurveTo holds the end point, the second control point and the first control point in p[0..2];
// QuadTo holds the end point and the control point in p[0..1]; other kinds hold none.
struct TShapeCommand {
  TShapeCommandKind kind = TShapeCommandKind::NewPath;
  double p[3][2] = {};
};

// A recorded outline: path commands in glyph (or any user) space, replayed onto a surface with a
// matrix. Glyph rasterizers build one per glyph and replay it for every use; replaying several
// shapes one after the other accumulates them in one current path. Copyable; owns its commands.
class TPDFGenericShape {
 public:
  // Commands one shape holds at most; further commands are dropped so that a hostile font
  // program cannot exhaust memory (real glyphs use a few hundred).
  static constexpr int32_t kMaxCommands = 1 << 22;

  TPDFGenericShape();

  void AddMoveTo(double x, double y);
  void AddLineTo(double x, double y);
  // Two control points, then the end point, in drawing order.
  void AddCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void AddQuadTo(double cx, double cy, double x, double y);
  void AddClosePath();
  // A command without points: new path, close, stroke, fill or fill-and-stroke.
  void AddCommand(TShapeCommandKind kind);

  int32_t Count() const { return static_cast<int32_t>(commands_.size()); }
  const TShapeCommand& CommandAt(int32_t index) const { return commands_[index]; }

  // Calls `canvas` for every command in order with its points mapped by `matrix`
  // (x' = e + (a x + c y), y' = f + (b x + d y), in extended precision). A canvas whose outline
  // box suffices gets, for a shape of path segments only, the closed parallelogram that the box
  // of its points maps to: the outline lies within it.
  void Replay(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix) const;

 private:
  void Append(const TShapeCommand& command);

  std::vector<TShapeCommand> commands_;
  // The box of every point, and whether it is one of finite points of path segments only (no
  // new path, no painting).
  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  bool boxUsable_ = true;
};
