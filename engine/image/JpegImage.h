// The engine's own JPEG image, which the image decoder uses for DeviceCMYK JPEG images: CMYK
// samples become RGB through the colour manager, so even pure black ink is not an exact grey.
#pragma once

#include <memory>

#include "Base.h"
#include "codecs/Jpeg.h"

class TPDFColorManager;
class TPDFSimpleColorManager;

// A JPEG image of the engine's own: holds the whole JPEG file and decodes it once into RGB
// pixels. The image decoder uses it for DeviceCMYK images with the default Decode array: CMYK
// samples, used exactly as libjpeg delivers them (no inversion for an Adobe marker), become RGB
// through the colour manager's CmykToRgb, so even pure black ink is not an exact grey. Grey files
// are quantised to a palette of 236 grey levels, other files taken as the library converts them.
// Owns its colour manager until SetColorManager hands it one (not owned). Damaged data never
// raises (decoding stops, the rows decoded so far are kept); DecodeJPEG throws EParvellError only
// for an image beyond kMaxJpegPixels.
class TPDFJPEGImage {
 public:
  TPDFJPEGImage();
  ~TPDFJPEGImage();
  TPDFJPEGImage(const TPDFJPEGImage&) = delete;
  TPDFJPEGImage& operator=(const TPDFJPEGImage&) = delete;

  // Uses `manager` (not owned) from now on; a null manager is ignored.
  void SetColorManager(TPDFColorManager* manager);

  // Takes the JPEG file's bytes and reads its header.
  void LoadFromData(ByteString data);

  // From the header; 0 and false when there is none.
  int32_t Width() const { return header_.width; }
  int32_t Height() const { return header_.height; }
  bool Grayscale() const { return header_.colorSpace == TJpegColorSpace::Gray; }
  bool Progressive() const { return header_.progressive; }

  // Decodes the file into the bitmap unless that was done before.
  void DecodeJPEG();
  bool Decoded() const { return decoded_; }
  // The decoded bitmap (decoding first when needed); copy it to keep it.
  const TJpegPixels& Bitmap();

 private:
  TPDFColorManager& Manager();
  void DecodeInto(TJpegPixels& bitmap);

  ByteString data_;
  TJpegHeader header_;
  TJpegPixels bitmap_;
  bool decoded_ = false;
  std::unique_ptr<TPDFSimpleColorManager> ownManager_;
  TPDFColorManager* manager_ = nullptr;
};
