// Fuzz target for Type 1 font programs: the input is a FontFile stream (or a PFB or PFA file),
// split without lengths so that the "eexec" search finds the encrypted part. An input that begins
// with "dup /Private" is the plain text of an eexec part instead: it is encrypted here behind a
// fixed clear part, so that mutations reach the Private dictionary and the charstrings directly.
// Every glyph the built-in encoding names, and the names of the seed fonts, are drawn into a
// canvas that only counts what it is given.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "Base.h"
#include "canvas/Canvas.h"
#include "font/Type1.h"

namespace {

class TCountingCanvas : public TPDFGenericCanvas {
 public:
  void NewPath() override {}
  void MoveTo(double, double) override { ++count; }
  void LineTo(double, double) override { ++count; }
  void CurveTo(double, double, double, double, double, double) override { ++count; }
  void QuadTo(double, double, double, double) override { ++count; }
  void ClosePath() override { ++count; }
  void StrokePath() override {}
  void FillPath() override {}
  void FillStrokePath() override {}
  void DrawPicture(const TPDFPicture&, double, double, double, double, double, double) override {}
  int64_t count = 0;
};

// eexec encryption (Adobe Type 1 Font Format, 7.1) with four leading zero bytes.
ByteString EexecEncrypt(ByteView plain) {
  uint16_t r = 55665;
  ByteString cipher;
  cipher.reserve(plain.size() + 4);
  for (const char c : ByteString(4, '\0') + ByteString(plain)) {
    const uint8_t byte = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ (r >> 8));
    cipher.push_back(static_cast<char>(byte));
    r = static_cast<uint16_t>((static_cast<uint32_t>(byte) + r) * 52845u + 22719u);
  }
  return cipher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteString program(reinterpret_cast<const char*>(data), size);
  if (program.starts_with("dup /Private")) {
    program = "%!FontType1-1.0: Fuzz\n/Encoding StandardEncoding def\ncurrentfile eexec\n" +
              EexecEncrypt(program);
  }
  TPDFType1Decoder decoder;
  decoder.LoadType1Stream(program, 0, 0, 0);
  decoder.ParseClearText();
  decoder.ParsePrivate();
  std::set<ByteString> names = {"A", "O", "D", "S", "acute", "Aacute", ".notdef"};
  for (const ByteString& name : decoder.BuiltInEncoding()) {
    names.insert(name);
  }
  TCountingCanvas canvas;
  for (const ByteString& name : names) {
    decoder.DrawGlyph(canvas, TPDFMatrix{0.01, 0, 0, 0.01, 0, 0}, name, 0, 0);
    // The second use replays the cached outline.
    decoder.DrawGlyph(canvas, TPDFMatrix{}, name, 5, 5);
  }
  return 0;
}
