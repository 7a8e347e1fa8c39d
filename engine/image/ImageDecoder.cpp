// Loading and drawing of images: the image dictionary, colour spaces, masks, the image filter
// chain, the picture handed to the surface, the per-render image cache and the entry points of
// the content interpreter.
#include "image/ImageDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "colour/ColourSpaces.h"
#include "filters/FilterChain.h"
#include "filters/Flate.h"
#include "filters/Lzw.h"
#include "filters/SimpleFilters.h"
#include "image/InlineImage.h"
#include "objects/Objects.h"

namespace {

// Each half is cast to uint32_t before combining, so a negative number or generation fills only
// its own 32 bits and cannot sign-extend into the other half. For example, object 12 with
// generation 0 gives 12 << 32 = 51539607552.
uint64_t CacheKey(int32_t number, int32_t generation) {
  return uint64_t{static_cast<uint32_t>(number)} << 32 | static_cast<uint32_t>(generation);
}

// The family an image's samples convert as: an ICCBased space as its alternate (by name only),
// CalRGB and CalGray as the device spaces they calibrate.
TColourFamily SampleFamily(const TPDFColourSpace* space) {
  // A space that failed to load gives Unknown, and ComponentCount then counts one component.
  if (space == nullptr) {
    return TColourFamily::Unknown;
  }
  switch (space->Family()) {
    case TColourFamily::CalRGB:
      return TColourFamily::DeviceRGB;
    case TColourFamily::CalGray:
      return TColourFamily::DeviceGray;
    case TColourFamily::ICCBased:
      // The static_cast depends on a space that reports ICCBased being a TPDFICCBasedColourSpace.
      // The alternate family it returns is not passed back through this switch.
      return static_cast<const TPDFICCBasedColourSpace*>(space)->AlternateFamily();
    default:
      return space->Family();
  }
}

// The codec a filter name stands for (None for the other filters).
TImageCodec CodecOf(ByteView name) {
  // Both the full names and the abbreviations DCT and CCF are matched, because the filter chains
  // of both streams and inline images pass through here.
  if (name == "DCTDecode" || name == "DCT") {
    return TImageCodec::DCTDecode;
  }
  if (name == "CCITTFaxDecode" || name == "CCF") {
    return TImageCodec::CCITTFaxDecode;
  }
  if (name == "JPXDecode") {
    return TImageCodec::JPXDecode;
  }
  if (name == "JBIG2Decode") {
    return TImageCodec::JBIG2Decode;
  }
  return TImageCodec::None;
}

// The array itself is resolved, but its items are cast as they stand, unlike ReadColorKey.
// Anything that does not cast to TPDFNumeric becomes NaN, so the later items keep their positions.
TDecodeArray ReadDecodeArray(TPDFObject* object) {
  TDecodeArray decode;
  const auto* array = PDFCast<TPDFArray>(ResolveReference(object));
  if (array == nullptr) {
    return decode;
  }
  decode.present = true;
  for (TPDFObject* item : array->Items()) {
    const auto* number = PDFCast<TPDFNumeric>(item);
    decode.values.push_back(number != nullptr ? number->Value()
                                              : std::numeric_limits<double>::quiet_NaN());
  }
  return decode;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decode arrays

bool TDecodeArray::BeginsInverted() const {
  // Written with four decimals, the array begins "[ 1 0": its first number is 1 and its second
  // lies in [0, 1).
  if (values.size() < 2 || std::isnan(values[0]) || std::isnan(values[1])) {
    // With fewer than two items, or a NaN in either of the first two, the array never counts as
    // inverted.
    return false;
  }
  const ByteString first = FormatNumber(values[0]);
  const ByteString second = FormatNumber(values[1]);
  // For example, [1 0.5] formats as "1" and "0.5" and counts as inverted. [1 1] has a second item
  // of "1", and a negative second item starts with '-', so neither counts.
  return first == "1" && second[0] == '0';
}

bool TDecodeArray::IsAbsentOrDefaultCmyk() const {
  if (!present) {
    return true;
  }
  // Only an eight-item array can match the default, so a four-item array fails at once.
  if (values.size() != 8) {
    return false;
  }
  // Even positions must format as "0" and odd positions as "1", so an inverted [1 0 1 0 1 0 1 0]
  // fails at i = 0.
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i]) || FormatNumber(values[i]) != (i % 2 == 0 ? "0" : "1")) {
      return false;
    }
  }
  return true;
}

// The result is marked present, as ReadDictionary needs for the [1 0] it gives a stencil in its
// mask role.
TDecodeArray TDecodeArray::Of(std::initializer_list<double> values) {
  return {true, std::vector<double>(values)};
}

// ---------------------------------------------------------------------------------------------
// Decoder

TPDFImageDecoder::TPDFImageDecoder()
    : ownManager_(std::make_unique<TPDFSimpleColorManager>()), manager_(ownManager_.get()) {}

TPDFImageDecoder::~TPDFImageDecoder() = default;

// A null manager is ignored, so the decoder always has one. manager_ is repointed before the own
// manager is freed, so Manager() never refers to the freed one.
void TPDFImageDecoder::SetColorManager(TPDFColorManager* manager) {
  if (manager == nullptr) {
    return;
  }
  manager_ = manager;
  ownManager_.reset();
}

TPDFColorManager& TPDFImageDecoder::Manager() const {
  return *manager_;
}

// The dictionary must be read first, because the mask decision here uses maskImage_ and maskKind_
// as it sets them. The filters then work from decode_, family_ and bitsPerComponent_.
void TPDFImageDecoder::LoadImage(TPDFStream& stream) {
  ReadDictionary(stream);
  sampleData_ = stream.Data();
  // A mask image and a stencil read no masks, so the own /SMask or /Mask of a mask is never
  // followed.
  if (!maskImage_ && maskKind_ != TImageMaskKind::Stencil) {
    ReadMasks(stream);
  }
  TPDFDictionary& dictionary = stream.Dictionary();
  ApplyImageFilters(dictionary.Get("Filter", true), dictionary.Get("DecodeParms", true));
}

void TPDFImageDecoder::ReadDictionary(TPDFStream& stream) {
  store_ = &stream.Owner();
  const TPDFDictionary& dictionary = stream.Dictionary();
  width_ = dictionary.GetInteger("Width", 0);
  height_ = dictionary.GetInteger("Height", 0);
  bitsPerComponent_ = dictionary.GetInteger("BitsPerComponent", 0);
  opacityInData_ = dictionary.GetInteger("SMaskInData", 0);
  // Matte is read with the Decode reader, so a non-number component becomes NaN and an absent
  // Matte leaves it empty.
  matte_ = ReadDecodeArray(dictionary.Get("Matte", true)).values;
  decode_ = ReadDecodeArray(dictionary.Get("Decode", true));
  // Stream dictionaries give full colour space names; only the inline path passes true here.
  LoadSpace(dictionary.Get("ColorSpace", true), false);
  // ImageMask counts only when BitsPerComponent is absent (0) or 1. At any other depth it is
  // ignored and the image is read as a coloured image.
  if (bitsPerComponent_ == 0 || bitsPerComponent_ == 1) {
    const auto* imageMask = PDFCast<TPDFBoolean>(dictionary.Get("ImageMask", true));
    if (imageMask != nullptr && imageMask->Value()) {
      bitsPerComponent_ = 1;
      if (maskImage_) {
        // A stencil used as another image's mask paints where its samples are 0: decoded as
        // grey with the opposite Decode, painted places come out white, that is opaque.
        family_ = TColourFamily::DeviceGray;
        // For example, an absent Decode becomes [1 0], so a painting sample of 0 reads as white. A
        // Decode that is already inverted is reset to the default, which gives the same flip.
        decode_ = decode_.BeginsInverted() ? TDecodeArray() : TDecodeArray::Of({1, 0});
      } else {
        maskKind_ = TImageMaskKind::Stencil;
      }
    }
  }
}

// The mask shares this decoder's manager. maskImage_ is set before LoadImage, so the mask reads no
// masks of its own and FinishPicture leaves its raster in place for PlaneOf.
std::unique_ptr<TPDFImageDecoder> TPDFImageDecoder::LoadMaskImage(TPDFStream& maskStream) {
  auto mask = std::make_unique<TPDFImageDecoder>();
  mask->SetColorManager(manager_);
  mask->maskImage_ = true;
  mask->LoadImage(maskStream);
  return mask;
}

void TPDFImageDecoder::ReadMasks(TPDFStream& stream) {
  const TPDFDictionary& dictionary = stream.Dictionary();
  auto takeMask = [this](TPDFImageDecoder& mask) {
    maskDecode_ = mask.decode_;
    // Only the mask's Decode and a plane made from its raster are kept. The temporary mask decoder
    // is destroyed at the end of the calling statement.
    maskPlane_ = PlaneOf(mask.raster_);
  };
  // An /SMask takes precedence: once it is found, /Mask is not read at all.
  if (auto* softMask = PDFCast<TPDFStream>(dictionary.Get("SMask", true))) {
    // A mask that is the image's own stream is not loaded. The kind is still set, which leaves
    // maskPlane_ empty.
    if (softMask != &stream) {
      takeMask(*LoadMaskImage(*softMask));
    }
    maskKind_ = TImageMaskKind::Soft;
    return;
  }
  TPDFObject* mask = dictionary.Get("Mask", true);
  if (auto* maskStream = PDFCast<TPDFStream>(mask)) {
    if (maskStream != &stream) {
      takeMask(*LoadMaskImage(*maskStream));
    }
    maskKind_ = TImageMaskKind::Explicit;
  } else {
    // Anything that is not a stream, including an absent /Mask, goes to ReadColorKey, which acts
    // only on an array.
    ReadColorKey(mask);
  }
}

void TPDFImageDecoder::ReadColorKey(TPDFObject* mask) {
  if (const auto* ranges = PDFCast<TPDFArray>(mask)) {
    for (TPDFObject* item : ranges->Items()) {
      // Items are resolved here, and a non-number is dropped rather than kept as NaN. Mask kind
      // ColorKey is set even when the array is empty.
      if (const auto* number = PDFCast<TPDFNumeric>(ResolveReference(item))) {
        colorKey_.push_back(number->Value());
      }
    }
    maskKind_ = TImageMaskKind::ColorKey;
  }
}

// family_ and deviceNSpace_ are both recomputed from the new space. deviceNSpace_ is set when
// DeviceN is the image's space or the base of its Indexed space.
void TPDFImageDecoder::LoadSpace(TPDFObject* space, bool abbreviations) {
  space_ = LoadColourSpace(space, Manager(), abbreviations);
  family_ = SampleFamily(space_.get());
  deviceNSpace_ = dynamic_cast<TPDFDeviceNColorSpace*>(ParameterSpace());
}

const TPDFIndexedColourSpace* TPDFImageDecoder::IndexedSpace() const {
  return dynamic_cast<const TPDFIndexedColourSpace*>(space_.get());
}

TColourFamily TPDFImageDecoder::IndexedBaseFamily() const {
  const TPDFIndexedColourSpace* indexed = IndexedSpace();
  return indexed == nullptr ? TColourFamily::Unknown : SampleFamily(indexed->Base());
}

int32_t TPDFImageDecoder::IndexedHival() const {
  const TPDFIndexedColourSpace* indexed = IndexedSpace();
  // -1 stands for no Indexed space.
  return indexed == nullptr ? -1 : indexed->Hival();
}

TPDFColourSpace* TPDFImageDecoder::ParameterSpace() const {
  if (const TPDFIndexedColourSpace* indexed = IndexedSpace()) {
    return const_cast<TPDFColourSpace*>(indexed->Base());
  }
  return space_.get();
}

TPDFLabColorSpace* TPDFImageDecoder::LabSpace() const {
  return dynamic_cast<TPDFLabColorSpace*>(ParameterSpace());
}

TPDFSeparationColorSpace* TPDFImageDecoder::SeparationSpace() const {
  return dynamic_cast<TPDFSeparationColorSpace*>(ParameterSpace());
}

// Counting goes by family_, so an ICCBased image counts as its alternate. For example, a DeviceN
// space of 33 colorants, or a missing one, gives 0, while Separation, Indexed, grey and Unknown
// give 1.
int32_t TPDFImageDecoder::ComponentCount() const {
  switch (family_) {
    case TColourFamily::DeviceCMYK:
      return 4;
    case TColourFamily::DeviceRGB:
    case TColourFamily::Lab:
      return 3;
    case TColourFamily::DeviceN: {
      const TPDFDeviceNColorSpace* deviceN = DeviceNSpace();
      const int32_t count = deviceN == nullptr ? 0 : deviceN->ColorantCount();
      return count <= kMaxDeviceNComponents ? count : 0;
    }
    default:
      return 1;
  }
}

void TPDFImageDecoder::ApplyImageFilters(TPDFObject* filter, TPDFObject* parameters) {
  // This is taken from decode_ as loaded, before the conversion or codec paths run.
  decodeInverted_ = decode_.BeginsInverted();
  const std::vector<TFilterStep> steps = ReadFilterSteps(filter, parameters);
  // The last codec of the chain decodes what the other filters leave.
  for (const TFilterStep& step : steps) {
    // For example, [/FlateDecode /DCTDecode] picks DCTDecode. When a chain names two codecs, the
    // later one and its parameters win.
    const TImageCodec codec = CodecOf(step.name);
    if (codec != TImageCodec::None) {
      codec_ = codec;
      codecParameters_ = step.parms;
    }
  }
  sampleData_ = DecodeFilterSteps(steps, std::move(sampleData_));

  switch (codec_) {
    case TImageCodec::None:
      ConvertSamples();
      break;
    case TImageCodec::DCTDecode:
      DecodeDct();
      break;
    case TImageCodec::CCITTFaxDecode:
      DecodeCcitt();
      break;
    case TImageCodec::JPXDecode:
      DecodeJpx();
      break;
    case TImageCodec::JBIG2Decode:
      DecodeJbig2();
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Inline images

void TPDFImageDecoder::LoadInlineImage(const TPDFInlineImage& record, TPDFStructure* store) {
  // The dictionary is read before record.data is taken. Inline images have no mask streams, only
  // the colour key read below.
  ReadInlineDictionary(record, store);
  sampleData_ = record.data;
  const TPDFDictionary& dictionary = *record.dictionary;
  ApplyImageFilters(dictionary.Get("Filter", true), dictionary.Get("DecodeParms", true));
}

void TPDFImageDecoder::ReadInlineDictionary(const TPDFInlineImage& record, TPDFStructure* store) {
  store_ = store;
  const TPDFDictionary& dictionary = *record.dictionary;
  width_ = record.Width();
  height_ = record.Height();
  bitsPerComponent_ = record.BitsPerComponent();
  decode_ = ReadDecodeArray(dictionary.Get("Decode", true));
  // Here the stencil decision rests on record.ImageMask() alone, without the BitsPerComponent test
  // of ReadDictionary, and a stencil reads no colour key.
  if (record.ImageMask()) {
    maskKind_ = TImageMaskKind::Stencil;
  } else {
    ReadColorKey(dictionary.Get("Mask", true));
  }
  // A colour space already resolved by the caller takes precedence and uses full names. Otherwise
  // the dictionary's value may use inline abbreviations.
  if (record.resolvedColorSpace != nullptr) {
    LoadSpace(record.resolvedColorSpace, false);
  } else {
    LoadSpace(dictionary.Get("ColorSpace", true), true);
  }
}

// A throwaway decoder reads only the dictionary; no data, filters or masks are decoded.
TImageTone TPDFImageDecoder::ToneOf(TPDFStream& stream, TPDFColorManager& manager) {
  try {
    TPDFImageDecoder decoder;
    decoder.SetColorManager(&manager);
    decoder.ReadDictionary(stream);
    return decoder.ToneWithFilters(stream.Dictionary().Get("Filter", true));
  } catch (const std::exception&) {
    return TImageTone::Unknown;
  }
}

TImageTone TPDFImageDecoder::ToneOf(const TPDFInlineImage& record, TPDFStructure* store,
                                    TPDFColorManager& manager) {
  try {
    TPDFImageDecoder decoder;
    decoder.SetColorManager(&manager);
    decoder.ReadInlineDictionary(record, store);
    return decoder.ToneWithFilters(record.dictionary->Get("Filter", true));
  } catch (const std::exception&) {
    return TImageTone::Unknown;
  }
}

// The stencil test comes first, because a stencil paints FillColour whatever family its dictionary
// gave.
TImageTone TPDFImageDecoder::ToneWithFilters(TPDFObject* filter) const {
  if (maskKind_ == TImageMaskKind::Stencil) {
    return TImageTone::FillColour;
  }
  if (family_ != TColourFamily::DeviceGray) {
    return TImageTone::Unknown;
  }
  // No parameters are needed to name a codec, hence nullptr. For example, DeviceGray with
  // /CCITTFaxDecode stays Grey, while /DCTDecode makes it Unknown.
  for (const TFilterStep& step : ReadFilterSteps(filter, nullptr)) {
    const TImageCodec codec = CodecOf(step.name);
    if (codec == TImageCodec::DCTDecode || codec == TImageCodec::JPXDecode) {
      return TImageTone::Unknown;
    }
  }
  return TImageTone::Grey;
}

// ---------------------------------------------------------------------------------------------
// Pictures and drawing

void TPDFImageDecoder::FinishPicture() {
  // A masked image and a mask keep their raster: PictureForDrawing composes the masked one, and
  // the mask is read through PlaneOf.
  if (maskKind_ != TImageMaskKind::None || maskImage_) {
    return;
  }
  picture_ = std::make_unique<TPDFPicture>();
  picture_->width = raster_.width;
  picture_->height = raster_.height;
  // The raster's pixels go to the picture and the sample data is released, so afterwards
  // ImageDataSize counts mostly the picture.
  picture_->rgb = std::move(raster_.rgb);
  raster_ = TRaster();
  sampleData_.clear();
  sampleData_.shrink_to_fit();
}

const TPDFPicture* TPDFImageDecoder::PictureForDrawing(uint32_t fillColor) {
  if (!decoded_) {
    return nullptr;
  }
  if (maskKind_ == TImageMaskKind::Stencil) {
    // A stencil picture is rebuilt each time the fill colour differs from the last one. Its
    // colours are made from bitmap_ as they are read, so rebuilding allocates no pixel buffer.
    if (picture_ == nullptr || pictureFillColor_ != fillColor) {
      // Every pixel in the fill colour, opaque where the stencil paints. A stencil without its
      // bits (data too short for its size) makes a picture that is not drawn.
      picture_ = std::make_unique<TPDFPicture>();
      picture_->width = raster_.width;
      picture_->height = raster_.height;
      if (bitmap_.Width() == raster_.width && bitmap_.Height() == raster_.height) {
        // For example, with paintedBit_ 1, bit 0 gets alpha 0 and bit 1 gets alpha 255, so only
        // bit 1 shows the fill colour. With paintedBit_ 0 the two are swapped.
        const uint8_t alpha0 = paintedBit_ == 0 ? 255 : 0;
        picture_->source = std::make_unique<TBilevelPixels>(bitmap_, fillColor, alpha0, fillColor,
                                                            static_cast<uint8_t>(255 - alpha0));
      }
      pictureFillColor_ = fillColor;
    }
    return picture_.get();
  }
  if (picture_ == nullptr) {
    // Only explicit and soft masks follow an inverted mask Decode. For example, an /SMask with
    // Decode [1 0] has its plane complemented, while a colour key's plane is used as it is.
    const bool complement =
        (maskKind_ == TImageMaskKind::Explicit || maskKind_ == TImageMaskKind::Soft) &&
        maskDecode_.BeginsInverted();
    // The raster and plane are moved in and reset, so composition happens once, on the first call.
    picture_ = std::make_unique<TPDFPicture>(
        ComposePicture(std::move(raster_), std::move(maskPlane_), complement));
    raster_ = TRaster();
    maskPlane_ = TPlane();
  }
  return picture_.get();
}

std::optional<TImagePlacement> TPDFImageDecoder::PlaceImage(const TPDFMatrix& matrix,
                                                            uint32_t fillColor) {
  try {
    TImagePlacement placement;
    placement.picture = PictureForDrawing(fillColor);
    if (placement.picture == nullptr || !placement.picture->IsValid()) {
      return std::nullopt;
    }
    // With the identity matrix the corners land at (0, 1), (1, 1) and (0, 0). The fourth corner
    // follows from the parallelogram of these three.
    matrix.Transform(0, 1, placement.x1, placement.y1);
    matrix.Transform(1, 1, placement.x2, placement.y2);
    matrix.Transform(0, 0, placement.x3, placement.y3);
    return placement;
  } catch (const std::exception&) {
    // A picture that cannot be built leaves the page as it was.
    return std::nullopt;
  }
}

int64_t TPDFImageDecoder::PicturePixels() const {
  // Widening to int64_t before multiplying keeps, for example, 46341 x 46341 from overflowing
  // int32_t.
  return picture_ == nullptr ? 0 : int64_t{picture_->width} * picture_->height;
}

size_t TPDFImageDecoder::ImageDataSize() const {
  // Every buffer the decoder may still hold is summed, so the figure fits any stage: the sample
  // data, raster and plane before composition, the picture after it, and bitmap_ for kept bits.
  size_t size = sampleData_.size() + raster_.rgb.size() + maskPlane_.values.size() + bitmap_.Size();
  if (picture_ != nullptr) {
    size += picture_->rgb.size() + picture_->alpha.size();
  }
  return size;
}

// ---------------------------------------------------------------------------------------------
// Cache and entry points

TPDFImageDecoder& TPDFImageCache::Find(TPDFStream& stream, const TPDFIndRef* reference) {
  if (reference != nullptr) {
    // Only streams reached through a reference are cached. A throwing LoadImage below propagates
    // and leaves the cache unchanged.
    const uint64_t key = CacheKey(reference->ReferencedNumber(), reference->ReferencedGeneration());
    const auto found = entries_.find(key);
    if (found != entries_.end()) {
      return *found->second;
    }
    auto decoder = std::make_unique<TPDFImageDecoder>();
    decoder->SetColorManager(manager_);
    decoder->LoadImage(stream);
    // The limit is tested before the new image is added, so the total can pass kImageCacheLimit by
    // one image. Emptying destroys every cached decoder, so callers must not keep a returned
    // reference across Find calls.
    if (size_ > kImageCacheLimit) {
      entries_.clear();
      size_ = 0;
    }
    size_ += static_cast<int64_t>(decoder->ImageDataSize());
    return *(entries_[key] = std::move(decoder));
  }
  // Each stream without a reference replaces, and destroys, the previous uncached decoder.
  uncached_ = std::make_unique<TPDFImageDecoder>();
  uncached_->SetColorManager(manager_);
  uncached_->LoadImage(stream);
  return *uncached_;
}
