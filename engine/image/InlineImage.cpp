// Reading inline images (BI ... ID ... EI) out of content text. The image data has no length,
// so its end is found by rules that depend on the image's filter.
#include "image/InlineImage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "filters/FilterChain.h"
#include "filters/Flate.h"
#include "objects/ContentLexer.h"
#include "objects/Objects.h"

namespace {

// A decimal integer token (an optional sign and digits), else 0.
int32_t IntegerToken(ByteView token) {
  size_t i = 0;
  bool negative = false;
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) {
    negative = token[0] == '-';
    i = 1;
  }
  if (i == token.size()) {
    return 0;
  }
  int64_t value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') {
      return 0;
    }
    value = value * 10 + (token[i] - '0');
    if (value > INT32_MAX) {
      return 0;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// A name token with its abbreviation written out in full; other tokens as they are.
ByteString ExpandedToken(ByteView token) {
  if (!token.starts_with('/')) {
    return ByteString(token);
  }
  return "/" + ByteString(ExpandedInlineName(token.substr(1)));
}

// The value after a key: one token, or "[" with the tokens up to "]" written as "[ a b c ]".
// With expand, each token has its abbreviation expanded.
ByteString ReadValue(ByteView content, size_t& position, bool expand, bool& isArray) {
  const ByteView token = NextContentToken(content, position, true);
  isArray = token == "[";
  if (!isArray) {
    return expand ? ExpandedToken(token) : ByteString(token);
  }
  ByteString value = "[ ";
  for (;;) {
    const ByteView item = NextContentToken(content, position, true);
    if (item.empty() || item == "]") {
      break;
    }
    value += expand ? ExpandedToken(item) : ByteString(item);
    value += ' ';
  }
  return value + "]";
}

ByteString Trimmed(ByteView text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsContentWhite(text[first])) {
    ++first;
  }
  while (last > first && IsContentWhite(text[last - 1])) {
    --last;
  }
  return ByteString(text.substr(first, last - first));
}

// A colour space name of the dictionary resolved against the resources: device names (and
// Indexed) stand for themselves; a resource array of the Indexed family is copied with its
// palette padded with black to hival + 1 entries; CalRGB is taken as DeviceRGB, any other array
// is used as it is; a resource that is no array counts as DeviceRGB.
void ResolveColorSpaceName(ByteView name, TPDFInlineImage& image, TPDFDictionary* resources) {
  TPDFStructure& values = *image.values;
  TPDFDictionary& dictionary = *image.dictionary;
  const ByteView key = name.starts_with('/') ? name.substr(1) : name;
  image.resolvedColorSpace = nullptr;
  if (key == "DeviceGray" || key == "DeviceRGB" || key == "DeviceCMYK" || key == "Indexed") {
    dictionary.PutName("ColorSpace", values.NewName(key));
    return;
  }
  if (resources == nullptr) {
    dictionary.Remove("ColorSpace");
    return;
  }
  const auto* spaces = PDFCast<TPDFDictionary>(resources->Get("ColorSpace", true));
  auto* array = spaces == nullptr ? nullptr : PDFCast<TPDFArray>(spaces->Get(key, true));
  if (array == nullptr || array->Count() <= 1) {
    dictionary.PutName("ColorSpace", values.NewName("DeviceRGB"));
    return;
  }
  const auto* family = PDFCast<TPDFName>(ResolveReference(array->ItemAt(0)));
  const ByteString familyName = family == nullptr ? ByteString() : family->Value();
  if (familyName == "Indexed") {
    ByteString base;
    if (const auto* baseName = PDFCast<TPDFName>(ResolveReference(array->ItemAt(1)))) {
      base = baseName->Value();
    }
    const auto* hivalNumber = PDFCast<TPDFNumeric>(ResolveReference(array->ItemAt(2)));
    const int32_t hival = hivalNumber == nullptr ? 255 : hivalNumber->IntValue();
    ByteString lookup;
    TPDFObject* table = ResolveReference(array->ItemAt(3));
    if (const auto* text = PDFCast<TPDFString>(table)) {
      lookup = text->Value();
    } else if (const auto* stream = PDFCast<TPDFStream>(table)) {
      lookup = DecodeStreamFilters(*stream);
    }
    // A short palette gets black entries. A hival above 255 is not valid; the palette is padded
    // for 256 entries at most.
    const size_t entries = static_cast<size_t>(std::clamp(hival, 0, 255)) + 1;
    const size_t components = base == "DeviceRGB" ? 3 : base == "DeviceCMYK" ? 4 : 0;
    if (lookup.size() < components * entries) {
      lookup.resize(components * entries, '\0');
    }
    TPDFArray* copy = values.NewArray();
    copy->Append(values.NewName("Indexed"));
    copy->Append(values.NewName(base));
    copy->Append(values.NewNumber(hival));
    copy->Append(values.NewString(std::move(lookup), TPDFStringMode::Hexadecimal));
    dictionary.PutName("ColorSpace", copy);
  } else if (familyName == "CalRGB") {
    dictionary.PutName("ColorSpace", values.NewName("DeviceRGB"));
  } else {
    image.resolvedColorSpace = array;
    dictionary.Remove("ColorSpace");
  }
}

// Index of the next "EI" at or after `from` that is followed by white space or the end of the
// content, or npos.
size_t FindEndToken(ByteView content, size_t from) {
  for (size_t i = from; i + 1 < content.size(); ++i) {
    i = content.find("EI", i);
    if (i == ByteView::npos) {
      return ByteView::npos;
    }
    if (i + 2 == content.size() || IsContentWhite(content[i + 2])) {
      return i;
    }
  }
  return ByteView::npos;
}

// Bytes the raw image occupies: Height x ceil(Width x BitsPerComponent / 8) x components;
// saturated far above any real size, 0 for negative dimensions.
int64_t ExpectedSize(const TPDFInlineImage& image) {
  const int64_t width = std::max(image.Width(), 0);
  const int64_t height = std::max(image.Height(), 0);
  const int64_t bits = std::max(image.BitsPerComponent(), 0);
  int64_t components = 1;
  if (image.resolvedColorSpace == nullptr) {
    if (const auto* space = PDFCast<TPDFName>(image.dictionary->Get("ColorSpace", false))) {
      components = space->Value() == "DeviceRGB" ? 3 : space->Value() == "DeviceCMYK" ? 4 : 1;
    }
  }
  const long double size = static_cast<long double>(height) * ((width * bits + 7) / 8) *
                           static_cast<long double>(components);
  return size > static_cast<long double>(int64_t{1} << 62) ? int64_t{1} << 62
                                                           : static_cast<int64_t>(size);
}

// The end of JPEG data: the end-of-image marker, found by walking the marker segments from
// the start-of-image marker (and the entropy-coded data after each start of scan). Returns the
// index after FF D9, or the content's end.
size_t JpegEnd(ByteView content, size_t position) {
  const auto byteAt = [content](size_t i) { return static_cast<uint8_t>(content[i]); };
  position += 2;  // FF D8
  while (position + 1 < content.size()) {
    if (byteAt(position) != 0xFF) {
      ++position;  // damaged: look for the next marker
      continue;
    }
    const uint8_t marker = byteAt(position + 1);
    if (marker == 0xD9) {
      return position + 2;
    }
    if (marker == 0xFF) {
      ++position;  // fill byte
      continue;
    }
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      position += 2;  // markers without a length
      continue;
    }
    if (position + 3 >= content.size()) {
      return content.size();
    }
    position += 2 + ((size_t{byteAt(position + 2)} << 8) | byteAt(position + 3));
    if (marker == 0xDA) {
      // Entropy-coded data runs to the next marker; FF 00 is a stuffed data byte, and the
      // restart markers FF D0 to FF D7 belong to the data.
      while (position + 1 < content.size() &&
             !(byteAt(position) == 0xFF && byteAt(position + 1) != 0 &&
               !(byteAt(position + 1) >= 0xD0 && byteAt(position + 1) <= 0xD7))) {
        ++position;
      }
    }
  }
  return content.size();
}

// The first "EI" (followed by white space) before which the Flate data inflates to at least
// expected - 3 bytes, else the last such "EI", else npos. The data is inflated once, in step
// with the candidates, rather than once per candidate; output beyond the limit of one Flate
// decode counts as a failed decode.
size_t FlateEnd(ByteView content, size_t dataStart, int64_t expected, int64_t& work) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) {
    return ByteView::npos;
  }
  struct TEnd {
    z_stream& zs;
    ~TEnd() { inflateEnd(&zs); }
  } end{zs};
  unsigned char sink[16384];
  int64_t produced = 0;
  bool failed = false;
  bool finished = false;
  size_t fed = dataStart;
  size_t last = ByteView::npos;
  for (size_t candidate = FindEndToken(content, dataStart); candidate != ByteView::npos;
       candidate = FindEndToken(content, candidate + 2)) {
    last = candidate;
    // Feed the bytes up to this candidate, stopping as soon as the output is large enough.
    while (!failed && !finished && fed < candidate && produced < expected - 3) {
      const size_t chunk = std::min<size_t>(candidate - fed, 65536);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + fed));
      zs.avail_in = static_cast<uInt>(chunk);
      do {
        zs.next_out = sink;
        zs.avail_out = sizeof sink;
        const int status = inflate(&zs, Z_NO_FLUSH);
        produced += static_cast<int64_t>(sizeof sink - zs.avail_out);
        if (status == Z_STREAM_END) {
          finished = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
          failed = true;
        }
      } while (!failed && !finished && zs.avail_out == 0);
      fed += chunk - zs.avail_in;
      if (zs.avail_in != 0 && !finished && !failed) {
        failed = true;  // inflate stopped taking input without an error: treat as damaged
      }
      if (produced > static_cast<int64_t>(kMaxDecodedSize)) {
        failed = true;
      }
    }
    work = static_cast<int64_t>(fed - dataStart) + produced;
    if ((failed ? 0 : produced) >= expected - 3) {
      return candidate;
    }
  }
  return last;
}

// The first "EI" followed by white space (or ending the content) at or after `from`.
size_t ScanEnd(ByteView content, size_t from) {
  return FindEndToken(content, from);
}

}  // namespace

TPDFInlineImage::TPDFInlineImage()
    : values(std::make_unique<TPDFStructure>()), dictionary(values->NewDictionary()) {}
TPDFInlineImage::~TPDFInlineImage() = default;
TPDFInlineImage::TPDFInlineImage(TPDFInlineImage&&) noexcept = default;
TPDFInlineImage& TPDFInlineImage::operator=(TPDFInlineImage&&) noexcept = default;

int32_t TPDFInlineImage::Width() const {
  return dictionary->GetInteger("Width", 0);
}

int32_t TPDFInlineImage::Height() const {
  return dictionary->GetInteger("Height", 0);
}

int32_t TPDFInlineImage::BitsPerComponent() const {
  return dictionary->GetInteger("BitsPerComponent", 0);
}

bool TPDFInlineImage::ImageMask() const {
  const auto* mask = PDFCast<TPDFBoolean>(dictionary->Get("ImageMask", false));
  return mask != nullptr && mask->Value();
}

ByteView ExpandedInlineName(ByteView name) {
  static constexpr struct {
    ByteView abbreviation;
    ByteView name;
  } kAbbreviations[] = {
      {"G", "DeviceGray"},       {"RGB", "DeviceRGB"},      {"CMYK", "DeviceCMYK"},
      {"I", "Indexed"},          {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},
      {"LZW", "LZWDecode"},      {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"},
      {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},      {"JPEGDecode", "DCTDecode"},
  };
  for (const auto& entry : kAbbreviations) {
    if (name == entry.abbreviation) {
      return entry.name;
    }
  }
  return name;
}

bool ParseInlineImage(ByteView content, size_t& position, TPDFInlineImage& image,
                      TPDFDictionary* resources, TPDFStructure* document) {
  TPDFStructure& values = *image.values;
  if (document != nullptr) {
    values.SetLookupHandler([document](const TPDFIndRef& reference, int32_t, int32_t) {
      return document->Lookup(reference);
    });
  }
  TPDFDictionary& dictionary = *image.dictionary;
  const auto putInteger = [&](ByteView key, ByteView token) {
    dictionary.PutName(key, values.NewNumber(IntegerToken(token)));
  };
  for (;;) {
    const ByteView key = NextContentToken(content, position, true);
    if (key.empty()) {
      return false;
    }
    if (key == "ID") {
      break;
    }
    bool isArray = false;
    if (key == "/W" || key == "/Width") {
      putInteger("Width", NextContentToken(content, position, true));
    } else if (key == "/H" || key == "/Height") {
      putInteger("Height", NextContentToken(content, position, true));
    } else if (key == "/BPC" || key == "/BitsPerComponent") {
      putInteger("BitsPerComponent", NextContentToken(content, position, true));
    } else if (key == "/IM" || key == "/ImageMask") {
      if (NextContentToken(content, position, true) == "true") {
        dictionary.PutName("ImageMask", values.NewBoolean(true));
        dictionary.PutName("ColorSpace", values.NewName("DeviceGray"));
        image.resolvedColorSpace = nullptr;
      }
    } else if (key == "/CS" || key == "/ColorSpace") {
      const ByteString value = ReadValue(content, position, true, isArray);
      if (isArray) {
        dictionary.PutName("ColorSpace", values.ParseText(value));
        image.resolvedColorSpace = nullptr;
      } else {
        ResolveColorSpaceName(value, image, resources);
      }
    } else if (key == "/D" || key == "/Decode") {
      dictionary.PutName("Decode", values.ParseText(ReadValue(content, position, false, isArray)));
    } else if (key == "/DP" || key == "/DecodeParms") {
      const ByteString value = ReadValue(content, position, false, isArray);
      dictionary.PutName("DecodeParms",
                         values.ParseText(isArray ? value : "[ " + Trimmed(value) + " ]"));
    } else if (key == "/F" || key == "/Filter") {
      dictionary.PutName("Filter", values.ParseText(ReadValue(content, position, true, isArray)));
    } else if (key == "/Mask") {
      // Only a colour key: an inline image has no mask image of its own.
      const ByteString value = ReadValue(content, position, false, isArray);
      if (isArray) {
        dictionary.PutName("Mask", values.ParseText(value));
      }
    }
  }
  if (image.ImageMask() && image.BitsPerComponent() == 0) {
    dictionary.PutName("BitsPerComponent", values.NewNumber(1));
  }
  // The filter that decides how the end of the data is found.
  ByteString filter;
  if (const auto* name = PDFCast<TPDFName>(dictionary.Get("Filter", false))) {
    filter = name->Value();
  } else if (const auto* names = PDFCast<TPDFArray>(dictionary.Get("Filter", false))) {
    const auto* first = PDFCast<TPDFName>(names->ItemAt(0));
    const auto* second = PDFCast<TPDFName>(names->ItemAt(1));
    if (names->Count() == 2 && first != nullptr && second != nullptr &&
        first->Value() == "ASCII85Decode" && second->Value() == "FlateDecode") {
      filter = "ASCII85Decode FlateDecode";
    } else {
      filter = "other";
    }
  } else if (dictionary.Get("Filter", false) != nullptr) {
    filter = "other";
  }
  // The data starts after the single white-space byte that follows ID.
  if (position >= content.size()) {
    return false;
  }
  const size_t dataStart = position + 1;
  image.dataStart = dataStart;
  size_t end = ByteView::npos;
  if (filter == "DCTDecode") {
    if (content.substr(dataStart, 2) == "\xFF\xD8") {
      end = FindEndToken(content, JpegEnd(content, dataStart));
    }
  } else if (filter == "ASCII85Decode FlateDecode") {
    const size_t eod = content.find("~>", dataStart);
    if (eod != ByteView::npos) {
      end = FindEndToken(content, eod + 2);
    }
  } else if (filter == "FlateDecode") {
    end = FlateEnd(content, dataStart, ExpectedSize(image), image.scanWork);
  } else if (filter.empty()) {
    const int64_t expected = ExpectedSize(image);
    if (dataStart <= content.size() &&
        expected <= static_cast<int64_t>(content.size() - dataStart)) {
      end = content.find("EI", dataStart + static_cast<size_t>(expected));
    }
  }
  if (end == ByteView::npos) {
    end = ScanEnd(content, dataStart);
  }
  if (end == ByteView::npos) {
    position = content.size();
    return false;
  }
  image.data = ByteString(content.substr(dataStart, end - dataStart));
  image.dataEnd = end;
  position = end + 2;
  return true;
}
