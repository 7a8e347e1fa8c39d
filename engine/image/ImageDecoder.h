// Image XObjects and inline images: TPDFImageDecoder turns one PDF image into decoded RGB pixels
// (with its stencil, explicit, soft or colour-key mask) and draws them on a raster surface;
// TPDFImageCache keeps the decoders of one render call keyed by the image's reference.
//
// The decoder reads the image dictionary, resolves the colour space (DeviceGray, DeviceRGB,
// DeviceCMYK, Indexed, Lab, Separation, DeviceN, ICCBased by its alternate or component count,
// CalRGB and CalGray), runs the image filter chain (Flate, LZW, ASCII85, ASCIIHex, RunLength)
// and then either converts the raw samples or hands the data to a codec (JPEG, JPEG 2000, CCITT
// fax, JBIG2). Pixels are handed to the surface decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Base.h"
#include "canvas/Canvas.h"
#include "colour/ColourCache.h"
#include "colour/ColourSpaces.h"
#include "image/BilevelPixels.h"

class TPDFObject;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFIndRef;
class TPDFStructure;
struct TPDFInlineImage;

// Largest decoded picture kept for one image, in pixels (32 Mi: 4 bytes a pixel with its alpha,
// 128 MiB). An image whose Width x Height claims more is decoded at a reduced size, every output
// pixel taking the source pixel under its centre (nearest neighbour): a page rendered at 72 dpi
// never shows that much detail, and a claim of 100000 x 100000 pixels then costs no more than a
// real scan. An A4 page scanned at 600 dpi (35 million pixels) is reduced by 2 %.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 25;

// Largest bitmap a bi-level image keeps as decoded (a page of 8192 x 8192 pixels): twice the bits
// of the largest picture. A larger one is kept sampled down to its picture's size.
inline constexpr size_t kMaxKeptBitmapBytes = static_cast<size_t>(kMaxImagePixels / 4);

// Sum of ImageDataSize over the cached images past which the image cache is emptied before a new
// image joins it.
inline constexpr int64_t kImageCacheLimit = 100000000;

// Conversions of many distinct colours (CMYK, Lab and DeviceN pixels) remember at most this many
// results per image; the rest are computed every time.
inline constexpr size_t kMaxColorCacheEntries = 65536;

// Tint transform evaluations one DeviceN image makes for its pixels. A calculator function may
// run a million operators per colour, so a large image of random colours could take hours.
// Past this count the components of colours not yet known are quantised to as many levels per
// component as keep the combinations within kMaxColorCacheEntries (all 256 levels for one or two
// components, 40 for three, 16 for four), and each quantised colour is evaluated once.
inline constexpr int64_t kMaxTintEvaluations = int64_t{1} << 20;

// Components of a DeviceN space an image is decoded in (the PDF implementation limit); an image
// in a space with more stays black.
inline constexpr int32_t kMaxDeviceNComponents = 32;

// A Decode array as read: absent, or its items as numbers (an item that is no number reads as
// NaN). Comparisons go by the numbers written with at most four decimals, as PDF writers round.
struct TDecodeArray {
  bool present = false;
  std::vector<double> values;

  // True when the samples are inverted: the first item is 1 and the second lies in [0, 1).
  bool BeginsInverted() const;
  // True when absent or exactly [0 1 0 1 0 1 0 1], the default of a CMYK image.
  bool IsAbsentOrDefaultCmyk() const;
  static TDecodeArray Of(std::initializer_list<double> values);
};

// How an image is masked.
enum class TImageMaskKind : int32_t {
  None = 0,
  Stencil = 1,   // the image is an ImageMask: painted pixels take the fill colour
  Explicit = 2,  // a /Mask stream, or a colour key turned into a mask
  Soft = 3,      // an /SMask stream, or the opacity channel of a JPEG 2000 image
  // A /Mask array of colour ranges, until the samples are read: it then becomes an explicit
  // mask, or None when it names no range for some component.
  ColorKey = 4,
};

// The codec named by an image's filter chain.
enum class TImageCodec : int32_t { None = 0, DCTDecode, CCITTFaxDecode, JPXDecode, JBIG2Decode };

// What an image paints, told from its dictionary without decoding it.
enum class TImageTone : int32_t {
  Grey = 0,        // pixels that are all grey (its samples convert as DeviceGray, one channel)
  FillColour = 1,  // a stencil: the fill colour (or the fill pattern)
  Unknown = 2,     // anything else, colours that only decoding would tell
};

// Where a decoded image lands on the page: its picture (owned by the decoder) with the device
// positions of its top-left, top-right and bottom-left corners.
struct TImagePlacement {
  const TPDFPicture* picture = nullptr;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
};

// One image: loaded once (LoadImage or LoadInlineImage), drawn any number of times. Owns its
// pixels, its colour space objects and, until SetColorManager, its own colour manager. Loading
// raises EParvellError only for images beyond what the codecs decode (a fax bitmap over
// kMaxCCITTOutputSize, a CMYK JPEG over kMaxJpegPixels); everything else fails quietly: an image
// that cannot be decoded draws nothing, one that decodes partly draws what it got.
class TPDFImageDecoder {
 public:
  TPDFImageDecoder();
  ~TPDFImageDecoder();
  TPDFImageDecoder(const TPDFImageDecoder&) = delete;
  TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

  // Uses `manager` (not owned; must outlive the decoder) and frees the own one.
  void SetColorManager(TPDFColorManager* manager);

  // Decodes the image XObject `stream` with its masks.
  void LoadImage(TPDFStream& stream);
  // Decodes an inline image read by ParseInlineImage. `store` is the document's object store
  // (resolves references of a resource colour space); nullptr for none.
  void LoadInlineImage(const TPDFInlineImage& record, TPDFStructure* store);

  // What the image LoadImage (LoadInlineImage) would decode paints, read from its dictionary
  // and colour space alone. Grey only for samples converted one channel to three: DeviceGray
  // (and what converts as it) raw or through the bi-level codecs, whose colours are black and
  // white; JPEG and JPEG 2000 data may hold colour whatever the dictionary says. Never throws
  // (Unknown when the dictionary cannot be read).
  static TImageTone ToneOf(TPDFStream& stream, TPDFColorManager& manager);
  static TImageTone ToneOf(const TPDFInlineImage& record, TPDFStructure* store,
                           TPDFColorManager& manager);

  // Where the image lands on the unit square under `matrix` (the first pixel of the first row at
  // (0, 1), the last of the first row at (1, 1), the first of the last row at (0, 0)); a stencil
  // paints in `fillColor` (red + 256 green + 65536 blue). Nothing when the image was not decoded
  // or its picture cannot be built. Never throws.
  std::optional<TImagePlacement> PlaceImage(const TPDFMatrix& matrix, uint32_t fillColor);
  // Pixels of the picture PlaceImage hands out; 0 before the first placement or when there is
  // nothing to draw.
  int64_t PicturePixels() const;

  // The picture DrawImage hands to the surface (for a stencil: painted pixels in `fillColor`,
  // the others transparent); nullptr when the image was not decoded. Built on first use.
  const TPDFPicture* PictureForDrawing(uint32_t fillColor);
  // Bytes the decoded image holds (pixels, mask, sample data): what the image cache counts.
  size_t ImageDataSize() const;

  bool Decoded() const { return decoded_; }
  TImageMaskKind MaskKind() const { return maskKind_; }
  // The family the samples are converted as (an ICCBased space as its alternate, CalRGB and
  // CalGray as DeviceRGB and DeviceGray); Unknown when the image has no usable colour space.
  TColourFamily ColourFamily() const { return family_; }
  TImageCodec Codec() const { return codec_; }

 private:
  // The raster being built: red, green, blue bytes per pixel, rows from the top.
  struct TRaster {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
  };
  // One byte per pixel: a mask's opacity.
  struct TPlane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> values;
  };

  // Loading (ImageDecoder.cpp).
  // Reads everything but the data.
  void ReadDictionary(TPDFStream& stream);
  void ReadInlineDictionary(const TPDFInlineImage& record, TPDFStructure* store);
  // The tone of an image whose dictionary was read, with the filters `filter`.
  TImageTone ToneWithFilters(TPDFObject* filter) const;
  void ReadMasks(TPDFStream& stream);
  // A /Mask array: its numbers become the colour key (mask kind ColorKey).
  void ReadColorKey(TPDFObject* mask);
  std::unique_ptr<TPDFImageDecoder> LoadMaskImage(TPDFStream& maskStream);
  void LoadSpace(TPDFObject* space, bool abbreviations);
  // The Indexed space of the image, nullptr when it has none.
  const TPDFIndexedColourSpace* IndexedSpace() const;
  TColourFamily IndexedBaseFamily() const;
  int32_t IndexedHival() const;
  // The space whose parameters convert the samples: the Indexed base, else the image's space.
  TPDFColourSpace* ParameterSpace() const;
  TPDFLabColorSpace* LabSpace() const;
  TPDFSeparationColorSpace* SeparationSpace() const;
  // Looked up once, as DeviceN conversion asks for it per colour.
  TPDFDeviceNColorSpace* DeviceNSpace() const { return deviceNSpace_; }
  void ApplyImageFilters(TPDFObject* filter, TPDFObject* parameters);
  int32_t ComponentCount() const;
  // The raster's size for a decoded width x height image (reduced when too large) and the
  // sample positions of its pixels; AllocateRaster also makes its pixels.
  void PlanRaster(int32_t width, int32_t height);
  void AllocateRaster(int32_t width, int32_t height);
  void FinishPicture();
  // Colour keys (ImageDecoder_Samples.cpp). A key hides the pixels whose every component lies
  // in its range, compared in the image's own sample values (before Decode). BeginColorKey turns
  // the key into an all-opaque mask plane of the raster's size and returns true, or, when the
  // key does not give a range for each of `components` components, drops it (the whole image is
  // drawn) and returns false.
  bool BeginColorKey(int32_t components);
  bool KeyHides(const uint32_t* samples, int32_t components) const;
  // The key on raw samples, on the decoded bytes of a codec (`components` bytes a pixel at the
  // given positions of `pixels`, a pixel every `stride` bytes, rows of `width` pixels), and on a
  // bi-level bitmap whose bit 1 stands for sample `sampleOfBit1`.
  void ApplyColorKeyToSamples();
  void ApplyColorKeyToBytes(const uint8_t* pixels, size_t size, int32_t width, size_t stride,
                            const int32_t* positions, int32_t components);
  void ApplyColorKeyToBilevel(const std::vector<uint8_t>& bits, size_t rowBytes,
                              uint32_t sampleOfBit1);
  static TPlane PlaneOf(const TRaster& raster);
  // A stencil's painted places (1 a byte per raster pixel where it paints) become its bitmap.
  void TakePainted(const std::vector<uint8_t>& painted);
  // The raster with the mask's values as alpha (complemented when asked), both brought to the
  // larger width and height when their sizes differ.
  static TPDFPicture ComposePicture(TRaster raster, TPlane mask, bool complement);

  // Raw sample conversion and the passes after it (ImageDecoder_Samples.cpp).
  void ConvertSamples();
  void ConvertPixels();
  void ConvertIndexed(int32_t bits, int64_t rowLength);
  // The colour of palette entry `index` of an Indexed image; black when the lookup table has no
  // such entry or the base is not supported.
  uint32_t IndexedColor(int64_t index);
  void ApplyLab();
  void ApplySeparation();
  void ApplyDeviceNFirstComponent();
  uint32_t CmykColor(uint8_t c, uint8_t m, uint8_t y, uint8_t k);
  uint32_t DeviceNColor(const uint8_t* components, int32_t count);

  // Codecs (ImageDecoder_Codecs.cpp).
  void DecodeDct();
  void DecodeJpx();
  void DecodeCcitt();
  void DecodeJbig2();
  // Decoded red, green, blue pixels of a codec become the raster (reduced when too large).
  void TakePixels(const std::vector<uint8_t>& rgb, int32_t width, int32_t height);
  // The raster of a decoded width x height image, reduced when too large: colorAt(pixel index)
  // gives the device colour of each source pixel kept.
  template <typename ColorAt>
  void TakeColors(int32_t width, int32_t height, ColorAt colorAt);
  // Lab, Separation and DeviceN conversion of decoded codec pixels (the first component only).
  void ApplyCodecColorPasses();
  // The end of a codec path: the picture, or a stencil's painted places.
  void FinishCodecRaster();
  // A bi-level bitmap (rows of rowBytes bytes, most significant bit first) becomes the picture,
  // bit 0 in color0 and bit 1 in color1, or for a stencil the painted places, kept as bits when
  // nothing else needs the raster; else it becomes the raster, with a colour key applied (bit 1
  // stands for sample `sampleOfBit1`).
  void TakeBilevel(std::vector<uint8_t> bits, size_t rowBytes, int32_t width, int32_t height,
                   uint32_t color0, uint32_t color1, uint32_t sampleOfBit1);
  // One-bit grey samples or stencil samples that nothing else needs as a raster become the
  // picture's bitmap; false when the image is not such.
  bool TakeSampleBits();
  // The picture of the bits in bitmap_ (bit 0 in color0, bit 1 in color1), or for a stencil the
  // bit that paints (the bit of black).
  void KeepBitmap(uint32_t color0, uint32_t color1);

  TPDFColorManager& Manager() const;

  TPDFStructure* store_ = nullptr;  // the document's store, for references and parsing
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<TPDFColourSpace> space_;
  TPDFDeviceNColorSpace* deviceNSpace_ = nullptr;  // the ParameterSpace() when it is DeviceN
  TColourFamily family_ = TColourFamily::Unknown;
  int32_t bitsPerComponent_ = 0;
  ByteString sampleData_;
  TDecodeArray decode_;
  bool decodeInverted_ = false;  // the Decode array as loaded asked for inverted samples
  bool decoded_ = false;
  TRaster raster_;
  // Sample positions of the output pixels: source column of each output column, source row of
  // each output row (identity unless the image exceeds kMaxImagePixels).
  std::vector<int32_t> sourceColumns_;
  std::vector<int32_t> sourceRows_;
  TPlane maskPlane_;
  TDecodeArray maskDecode_;
  std::vector<double> colorKey_;
  // /SMaskInData of a JPEG 2000 image: 0 none, 1 the codestream's opacity channel is the soft
  // mask, 2 the same with colours premultiplied by it.
  int32_t opacityInData_ = 0;
  // The /Matte colour a JPEG 2000 image with premultiplied opacity is preblended with (its
  // components; empty for black).
  std::vector<double> matte_;
  std::unique_ptr<TPDFSimpleColorManager> ownManager_;
  TPDFColorManager* manager_ = nullptr;
  TImageMaskKind maskKind_ = TImageMaskKind::None;
  bool maskImage_ = false;
  TImageCodec codec_ = TImageCodec::None;
  // The parameter dictionary of the codec filter (in the image's store), nullptr for none.
  const TPDFDictionary* codecParameters_ = nullptr;
  // A bi-level picture's bits: a stencil paints where they are paintedBit_; another image's
  // picture draws from them when it has no mask.
  TBilevelBitmap bitmap_;
  uint8_t paintedBit_ = 1;
  // The picture drawn; for a stencil, the colour it was last built in.
  std::unique_ptr<TPDFPicture> picture_;
  uint32_t pictureFillColor_ = 0;
  std::unordered_map<uint32_t, uint32_t> cmykCache_;
  // DeviceN colours by their component bytes (the tint transform's inputs are those bytes
  // / 255), and, once kMaxTintEvaluations is reached, by their quantised component bytes.
  TColourCache deviceNCache_{kMaxColorCacheEntries};
  TColourCache quantisedCache_{kMaxColorCacheEntries};
  std::vector<double> tintInputs_;
  int64_t tintEvaluations_ = 0;
};

// The decoders of one render call, keyed by object number and generation. Owned by the
// renderer; holds the colour manager it gives every decoder (not owned).
class TPDFImageCache {
 public:
  explicit TPDFImageCache(TPDFColorManager& manager) : manager_(&manager) {}

  // The decoder of the image XObject behind `reference`, loaded on first use; a stream without a
  // reference gets a decoder that the cache keeps until the next call. Before a new image joins,
  // the cache is emptied when its size passes kImageCacheLimit. Load failures propagate.
  TPDFImageDecoder& Find(TPDFStream& stream, const TPDFIndRef* reference);

  TPDFColorManager& Manager() const { return *manager_; }
  int64_t Size() const { return size_; }
  size_t Count() const { return entries_.size(); }

 private:
  TPDFColorManager* manager_;
  // Object number in the high 32 bits, generation in the low ones.
  std::unordered_map<uint64_t, std::unique_ptr<TPDFImageDecoder>> entries_;
  std::unique_ptr<TPDFImageDecoder> uncached_;
  int64_t size_ = 0;
};
