#include "font/FontCollection.h"

#include <algorithm>
#include <cmath>

#include "filters/FilterChain.h"
#include "font/CMap.h"
#include "font/PlatformFonts.h"
#include "font/TrueTypeOutlines.h"
#include "font/Type1.h"
#include "font/Type3.h"
#include "objects/Objects.h"

namespace {

// The Symbolic bit of a font descriptor's Flags.
constexpr int32_t kSymbolicFlag = 4;

// CIDs a /W array may name: CIDs are 16-bit values, so a range [0 2147483647 500] is clipped to
// them instead of costing an entry per claimed CID.
constexpr uint32_t kMaxCID = 65535;

// /W runs one font keeps; real fonts have a few hundred.
constexpr size_t kMaxCIDWidthRuns = 65536;

TPDFObject* Entry(const TPDFDictionary& dictionary, ByteView key) {
  return dictionary.Get(key, true);
}

const TPDFName* NameEntry(const TPDFDictionary& dictionary, ByteView key) {
  return PDFCast<TPDFName>(Entry(dictionary, key));
}

const TPDFNumeric* NumberEntry(const TPDFDictionary& dictionary, ByteView key) {
  return PDFCast<TPDFNumeric>(Entry(dictionary, key));
}

// The decoded data of a stream entry; empty when there is no stream.
ByteString StreamData(const TPDFDictionary& dictionary, ByteView key) {
  const auto* stream = PDFCast<TPDFStream>(Entry(dictionary, key));
  return stream == nullptr ? ByteString() : DecodeStreamFilters(*stream);
}

// Ascent or Descent of a font descriptor: the integer value, or the real value times 1000 when
// the integer is at most 1 in magnitude (descriptors that give the metric in ems).
double DescriptorMetric(const TPDFDictionary& descriptor, ByteView key) {
  const TPDFNumeric* number = NumberEntry(descriptor, key);
  if (number == nullptr) {
    return 0;
  }
  const int32_t integer = number->IntValue();
  return std::abs(integer) <= 1 ? number->Value() * 1000 : integer;
}

ByteString SelectorOf(ByteView prefix, int64_t number) {
  ByteString selector(prefix);
  selector += std::to_string(number);
  return selector;
}

// The glyph names "CID:0" to "CID:255": symbolic TrueType fonts select glyphs by code.
TPDFCharsetNames CodeSelectors() {
  TPDFCharsetNames names;
  for (size_t code = 0; code < names.size(); ++code) {
    names[code] = SelectorOf("CID:", static_cast<int64_t>(code));
  }
  return names;
}

uint32_t GlyphListUnicode(ByteView name) {
  return static_cast<uint32_t>(GlyphNameToUnicode(name));
}

// What a font dictionary's /Encoding says for a simple font.
struct TEncodingChoice {
  TPDFBaseEncoding base = TPDFBaseEncoding::Standard;
  bool named = false;  // the dictionary gave an encoding name (directly or as BaseEncoding)
  std::vector<TPDFDifferencesItem> differences;
  bool oneByteCodes = false;  // an embedded CMap whose codespace is one byte wide
  bool embeddedCMap = false;
};

TEncodingChoice ReadEncoding(const TPDFDictionary& font, ByteString& encodingName) {
  TEncodingChoice choice;
  TPDFObject* encoding = Entry(font, "Encoding");
  const auto takeName = [&](const TPDFName& name) {
    encodingName = name.Value();
    choice.named = true;
    if (const std::optional<TPDFBaseEncoding> base = BaseEncodingFromName(name.Value())) {
      choice.base = *base;
    }
  };
  if (const auto* name = PDFCast<TPDFName>(encoding)) {
    takeName(*name);
  } else if (const auto* dictionary = PDFCast<TPDFDictionary>(encoding)) {
    if (const TPDFName* base = NameEntry(*dictionary, "BaseEncoding")) {
      takeName(*base);
    }
    if (const auto* differences = PDFCast<TPDFArray>(Entry(*dictionary, "Differences"))) {
      for (TPDFObject* item : differences->Items()) {
        item = ResolveReference(item);
        if (const auto* number = PDFCast<TPDFNumeric>(item)) {
          choice.differences.emplace_back(static_cast<int64_t>(number->IntValue()));
        } else if (const auto* name = PDFCast<TPDFName>(item)) {
          choice.differences.emplace_back(name->Value());
        }
      }
    }
  } else if (const auto* stream = PDFCast<TPDFStream>(encoding)) {
    // An embedded CMap of a Type0 font: only whether its codes are single bytes matters here.
    choice.embeddedCMap = true;
    choice.oneByteCodes = ParseToUnicodeCMap(DecodeStreamFilters(*stream)).oneByteCodes;
  }
  return choice;
}

// The CID widths of a /W array with its default width.
void ReadCIDWidths(const TPDFDictionary& font, TPDFFontCollectionData& entry) {
  entry.hasCIDWidths = true;
  if (const TPDFNumeric* dw = NumberEntry(font, "DW")) {
    entry.defaultCIDWidth = dw->IntValue();
  }
  const auto* widths = PDFCast<TPDFArray>(Entry(font, "W"));
  if (widths == nullptr) {
    return;
  }
  const auto add = [&entry](int64_t first, int64_t last, int32_t width) {
    if (entry.cidWidths.size() < kMaxCIDWidthRuns && first <= last && first <= kMaxCID) {
      entry.cidWidths.push_back({static_cast<uint32_t>(first),
                                 static_cast<uint32_t>(std::min<int64_t>(last, kMaxCID)), width});
    }
  };
  int32_t i = 0;
  while (i < widths->Count() - 1) {
    const auto* first = PDFCast<TPDFNumeric>(ResolveReference(widths->ItemAt(i)));
    if (first == nullptr || first->IntValue() < 0) {
      return;
    }
    const int64_t c = first->IntValue();
    TPDFObject* next = ResolveReference(widths->ItemAt(i + 1));
    if (const auto* last = PDFCast<TPDFNumeric>(next)) {
      const auto* width = PDFCast<TPDFNumeric>(ResolveReference(widths->ItemAt(i + 2)));
      if (width != nullptr) {
        add(c, last->IntValue(), width->IntValue());
      }
      i += 3;
    } else if (const auto* list = PDFCast<TPDFArray>(next)) {
      for (int32_t k = 0; k < list->Count() && c + k <= kMaxCID; ++k) {
        if (const auto* width = PDFCast<TPDFNumeric>(ResolveReference(list->ItemAt(k)))) {
          add(c + k, c + k, width->IntValue());
        }
      }
      i += 2;
    } else {
      return;
    }
  }
}

// A platform font's rasterizer for a font without a usable program, chosen from its base font
// name and descriptor flags.
std::unique_ptr<TPDFPlatformFontRasterizer> PlatformRasterizer(const TPlatformFontChoice& choice,
                                                               TPlatformGlyphNumbers numbers) {
  try {
    auto rasterizer = TPDFPlatformFontRasterizer::Load(choice, numbers);
    rasterizer->SetGlyphNameToUnicode(GlyphListUnicode);
    return rasterizer;
  } catch (const EParvellError&) {
    return nullptr;  // FreeType could not start: the font draws nothing
  }
}

// The CIDs of the Japanese collection mean nothing to a platform font: they are turned into
// Unicode (poppler-data's Adobe-Japan1 table) and drawn through the face's Unicode map.
void UseJapaneseCIDs(TPDFPlatformFontRasterizer& platform) {
  const TParvellCMap* cidToUnicode = PredefinedCMaps().CIDToUnicodeTable("Adobe-Japan1");
  platform.SetCodeToUnicode([cidToUnicode](uint32_t cid) -> uint32_t {
    if (cidToUnicode == nullptr) {
      return 0;
    }
    const std::u16string text = cidToUnicode->ValueAsText(2, cid);
    return text.empty() ? 0 : text[0];
  });
}

}  // namespace

std::optional<int32_t> TPDFFontCollectionData::CIDWidth(uint32_t cid) const {
  if (!hasCIDWidths) {
    return std::nullopt;
  }
  for (const TCIDWidth& run : cidWidths) {
    if (cid >= run.first && cid <= run.last) {
      return run.width;
    }
  }
  return defaultCIDWidth;
}

TPDFFontCollection::TPDFFontCollection() = default;
TPDFFontCollection::~TPDFFontCollection() = default;

void TPDFFontCollection::BeginRender() {
  ++render_;
  current_ = nullptr;
  selected_ = 0;
  lastUsed_ = nullptr;
  if (entries_.size() > kMaxKeptFonts) {
    entries_.clear();
    byNumber_.clear();
    return;
  }
  std::erase_if(entries_, [this](const std::unique_ptr<TPDFFontCollectionData>& entry) {
    const auto found = byNumber_.find(entry->objectNumber);
    return found == byNumber_.end() || found->second != entry.get();
  });
  for (const auto& entry : entries_) {
    if (entry->rasterizer != nullptr) {
      entry->rasterizer->BeginRender();
    }
  }
}

void TPDFFontCollection::Use(TPDFFontCollectionData* entry) {
  entry->render = render_;
  ++selected_;
  lastUsed_ = entry;
  current_ = entry;
}

bool TPDFFontCollection::HasFont(int32_t objectNumber) const {
  const auto found = byNumber_.find(objectNumber);
  return found != byNumber_.end() && found->second->render == render_;
}

void TPDFFontCollection::SelectFontByReference(const TPDFIndRef& reference) {
  const int32_t number = reference.ReferencedNumber();
  const auto found = byNumber_.find(number);
  if (found != byNumber_.end() && found->second->render == render_) {
    current_ = found->second;
    return;
  }
  if (selected_ >= kMaxFonts) {
    current_ = lastUsed_;
    return;
  }
  if (found != byNumber_.end()) {
    Use(found->second);
    return;
  }
  LoadFont(ResolveReference(const_cast<TPDFIndRef*>(&reference)), number, 0);
  TPDFFontCollectionData* entry = entries_.back().get();
  entry->objectNumber = number;
  byNumber_[number] = entry;
  Use(entry);
}

void TPDFFontCollection::SelectFontByNumber(int32_t objectNumber) {
  if (HasFont(objectNumber)) {
    current_ = byNumber_[objectNumber];
  }
}

void TPDFFontCollection::SelectFontDictionary(TPDFDictionary& dictionary) {
  if (selected_ < kMaxFonts) {
    LoadFont(&dictionary, 0, 0);
    Use(entries_.back().get());
  } else if (lastUsed_ != nullptr) {
    current_ = lastUsed_;
  }
}

void TPDFFontCollection::LoadFont(TPDFObject* object, int32_t objectNumber, int depth) {
  auto entry = std::make_unique<TPDFFontCollectionData>();
  entry->objectNumber = objectNumber;
  entry->glyphNames = GlyphNamesForEncoding(TPDFBaseEncoding::Standard);
  const auto* font = PDFCast<TPDFDictionary>(ResolveReference(object));
  if (font == nullptr) {
    // Not a font: standard names and widths 0; its glyphs do not draw but advances apply.
    entries_.push_back(std::move(entry));
    return;
  }
  const auto* descriptor = PDFCast<TPDFDictionary>(Entry(*font, "FontDescriptor"));
  const TPDFNumeric* missingWidth =
      descriptor == nullptr ? nullptr : NumberEntry(*descriptor, "MissingWidth");
  entry->widths.fill(missingWidth != nullptr ? missingWidth->Value() : 750.0);
  if (const TPDFName* baseFont = NameEntry(*font, "BaseFont")) {
    entry->baseFontName = baseFont->Value();
  }
  ByteString encodingName;
  const TEncodingChoice encoding = ReadEncoding(*font, encodingName);
  entry->glyphNames = GlyphNamesForEncoding(encoding.base);
  const TPDFName* subtypeName = NameEntry(*font, "Subtype");
  const ByteString subtype = subtypeName == nullptr ? ByteString() : subtypeName->Value();

  const bool isCIDFont = subtype == "CIDFontType0" || subtype == "CIDFontType2";
  if (isCIDFont) {
    if (const auto* info = PDFCast<TPDFDictionary>(Entry(*font, "CIDSystemInfo"))) {
      const auto* registry = PDFCast<TPDFString>(Entry(*info, "Registry"));
      const auto* ordering = PDFCast<TPDFString>(Entry(*info, "Ordering"));
      const TPDFNumeric* supplement = NumberEntry(*info, "Supplement");
      entry->cidSystemInfo =
          (registry != nullptr ? registry->Value() : ByteString()) + "-" +
          (ordering != nullptr ? ordering->Value() : ByteString()) + "-" +
          (supplement != nullptr ? std::to_string(supplement->IntValue()) : ByteString());
    }
  }

  int32_t flags = 0;
  int32_t standardFont = 0;
  bool setAsideDifferences = false;
  const auto readDescriptor = [&] {
    if (descriptor != nullptr) {
      entry->ascent = DescriptorMetric(*descriptor, "Ascent");
      entry->descent = DescriptorMetric(*descriptor, "Descent");
      if (const TPDFNumeric* number = NumberEntry(*descriptor, "Flags")) {
        flags = number->IntValue();
      }
    }
  };
  // A symbolic TrueType font selects glyphs by code; its Differences then do not rename them.
  const auto makeSymbolic = [&] {
    entry->glyphNames = CodeSelectors();
    setAsideDifferences = true;
  };

  if (subtype == "Type1" || subtype == "MMType1" || subtype == "CIDFontType0") {
    readDescriptor();
    if (descriptor != nullptr) {
      const auto* fontFile = PDFCast<TPDFStream>(Entry(*descriptor, "FontFile"));
      if (ByteString data = StreamData(*descriptor, "FontFile"); !data.empty()) {
        auto decoder = std::make_unique<TPDFType1Decoder>();
        const TPDFDictionary& parts = fontFile->Dictionary();
        decoder->LoadType1Stream(data, parts.GetInteger("Length1", 0),
                                 parts.GetInteger("Length2", 0), parts.GetInteger("Length3", 0));
        decoder->ParseClearText();
        decoder->ParsePrivate();
        if (decoder->GlyphCount() > 0) {
          if (!encoding.named || (flags & kSymbolicFlag) != 0) {
            entry->glyphNames = decoder->BuiltInEncoding();
          }
          entry->rasterizer = std::move(decoder);
        }
      }
      if (ByteString data = StreamData(*descriptor, "FontFile3"); !data.empty()) {
        auto decoder = std::make_unique<TPDFType1Decoder>();
        if (decoder->LoadCFFData(data) && decoder->GlyphCount() > 0) {
          if (!encoding.named) {
            entry->glyphNames = decoder->BuiltInEncoding();
          }
          entry->rasterizer = std::move(decoder);
        }
      }
      if (entry->rasterizer == nullptr) {
        if (const auto choice = HeiseiKakuGoSubstitute(entry->baseFontName)) {
          auto platform = PlatformRasterizer(*choice, TPlatformGlyphNumbers::CharacterCode);
          if (platform != nullptr) {
            UseJapaneseCIDs(*platform);
          }
          entry->rasterizer = std::move(platform);
        }
      }
    } else {
      standardFont = StandardFontNumber(entry->baseFontName);
      if (const std::optional<TPDFStandardFont> standard = StandardFontFromNumber(standardFont)) {
        const TPDFStandardFontMetrics metrics = StandardFontMetrics(*standard);
        entry->ascent = metrics.ascent;
        entry->descent = metrics.descent;
        entry->baseFontName = standardFont == 14 ? ByteString("ZytDingbats")
                                                 : ByteString(StandardFontSubstitute(standardFont));
        entry->rasterizer =
            PlatformRasterizer(StandardFontChoice(standardFont), TPlatformGlyphNumbers::GlyphIndex);
      }
    }
  } else if (subtype == "TrueType" || subtype == "CIDFontType2") {
    readDescriptor();
    if (ByteString data =
            descriptor == nullptr ? ByteString() : StreamData(*descriptor, "FontFile2");
        !data.empty()) {
      auto trueType = std::make_unique<TPDFTrueTypeRasterizer2>();
      trueType->LoadFont(data);
      if (trueType->Parser().CFFOffset() > 0) {
        auto decoder = std::make_unique<TPDFType1Decoder>();
        if (decoder->LoadCFFData(data) && decoder->GlyphCount() > 0) {
          entry->rasterizer = std::move(decoder);
        }
      } else if (trueType->Parser().GlyphCount() > 0) {
        trueType->SetGlyphNameToUnicode(GlyphListUnicode);
        trueType->SetSymbolic((flags & kSymbolicFlag) != 0);
        if ((flags & kSymbolicFlag) != 0) {
          makeSymbolic();
        }
        entry->rasterizer = std::move(trueType);
      }
    }
  } else if (subtype == "Type3") {
    auto type3 = std::make_unique<TPDFType3Rasterizer>();
    type3->LoadType3(const_cast<TPDFDictionary&>(*font));
    entry->rasterizer = std::move(type3);
  } else if (subtype == "Type0") {
    const auto* descendants = PDFCast<TPDFArray>(Entry(*font, "DescendantFonts"));
    TPDFObject* descendant =
        descendants != nullptr && descendants->Count() == 1 ? descendants->ItemAt(0) : nullptr;
    const auto* descendantFont = PDFCast<TPDFDictionary>(ResolveReference(descendant));
    const TPDFName* descendantType =
        descendantFont == nullptr ? nullptr : NameEntry(*descendantFont, "Subtype");
    // A descendant is a CIDFont: a Type0 font there (or a chain back to this one) is refused, so
    // loading never recurses more than one level.
    if (depth == 0 && descendantFont != nullptr &&
        !(descendantType != nullptr && descendantType->Value() == "Type0")) {
      LoadFont(descendant, 0, depth + 1);
    } else {
      // A Type0 font without a usable descendant gets an entry of its own that draws nothing,
      // rather than changing whichever font was loaded last.
      entries_.push_back(std::make_unique<TPDFFontCollectionData>());
    }
    TPDFFontCollectionData& composite = *entries_.back();
    composite.isComposite = true;
    composite.encodingName = encodingName;
    composite.oneByteCodes = encoding.oneByteCodes;
    if (const auto* toUnicode = PDFCast<TPDFStream>(Entry(*font, "ToUnicode"))) {
      const TPDFCMap map = ParseToUnicodeCMap(DecodeStreamFilters(*toUnicode));
      composite.hasToUnicode = !map.entries.empty();
      if (!encoding.embeddedCMap) {
        composite.oneByteCodes = map.oneByteCodes;
      }
    }
    return;
  }

  // A font without a usable program draws with a platform font chosen from its name.
  if (entry->rasterizer == nullptr && subtype != "Type3") {
    TPlatformFontChoice choice = ChoosePlatformFont(entry->baseFontName, flags);
    const bool japanese = isCIDFont && entry->cidSystemInfo.starts_with("Adobe-Japan1");
    if (japanese && !IsJapaneseFamilyName(choice.face)) {
      choice.face = "MS UI Gothic";
    }
    auto platform = PlatformRasterizer(choice, japanese ? TPlatformGlyphNumbers::CharacterCode
                                                        : TPlatformGlyphNumbers::GlyphIndex);
    if (platform != nullptr && japanese) {
      UseJapaneseCIDs(*platform);
    }
    if (platform != nullptr && !platform->File().cffFlavoured) {
      if ((flags & kSymbolicFlag) != 0) {
        makeSymbolic();
      }
      for (size_t code = 0; code < entry->glyphNames.size(); ++code) {
        const ByteString& name = entry->glyphNames[code];
        if (platform->HasGlyphName(name)) {
          if (const std::optional<double> advance = platform->AdvanceWidth(name)) {
            entry->widths[code] = *advance;
          }
        }
      }
    }
    entry->rasterizer = std::move(platform);
  }

  if (!setAsideDifferences) {
    ApplyDifferences(entry->glyphNames, encoding.differences);
  }
  if (const std::optional<TPDFStandardFont> standard = StandardFontFromNumber(standardFont);
      standard && standardFont <= 13) {
    for (size_t code = 0; code < entry->glyphNames.size(); ++code) {
      const std::optional<int32_t> width = StandardFontWidth(*standard, entry->glyphNames[code]);
      entry->widths[code] = width ? *width : 750;
    }
  }
  if (isCIDFont) {
    ReadCIDWidths(*font, *entry);
    if (subtype == "CIDFontType2") {
      entry->cidToGIDMap = StreamData(*font, "CIDToGIDMap");
    }
  } else {
    const TPDFNumeric* first = NumberEntry(*font, "FirstChar");
    const TPDFNumeric* last = NumberEntry(*font, "LastChar");
    const auto* widths = PDFCast<TPDFArray>(Entry(*font, "Widths"));
    if (first != nullptr && last != nullptr && widths != nullptr) {
      entry->firstChar = first->IntValue();
      entry->lastChar = std::min(last->IntValue(), 255);
      for (int32_t i = 0; i < widths->Count(); ++i) {
        const int64_t code = int64_t{entry->firstChar} + i;
        if (code > entry->lastChar) {
          break;
        }
        if (code < 0) {
          continue;
        }
        const auto* width = PDFCast<TPDFNumeric>(ResolveReference(widths->ItemAt(i)));
        entry->widths[static_cast<size_t>(code)] = width != nullptr ? width->Value() : 0;
      }
    }
  }
  entries_.push_back(std::move(entry));
}

std::vector<uint32_t> TPDFFontCollection::SplitCodes(ByteView bytes) const {
  std::vector<uint32_t> codes;
  if (current_ == nullptr) {
    return codes;
  }
  if (current_->oneByteCodes) {
    for (const char byte : bytes) {
      codes.push_back(static_cast<uint8_t>(byte));
    }
    return codes;
  }
  if (!current_->hasToUnicode && !current_->cidSystemInfo.empty()) {
    // The predefined CMap named by the Encoding cuts the codes and maps each to its CID, which
    // selects the glyph and its width (a Shift-JIS code is no CID). A CMap that is not known
    // gives no codes.
    std::vector<uint32_t> cids;
    const std::optional<std::vector<TPDFCharCode>> codes =
        SplitPredefinedCharCodes(current_->encodingName, AsBytes(bytes));
    if (codes) {
      for (const TPDFCharCode& code : *codes) {
        cids.push_back(code.cid);
      }
    }
    return cids;
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    codes.push_back(uint32_t{static_cast<uint8_t>(bytes[i])} << 8 |
                    static_cast<uint8_t>(bytes[i + 1]));
  }
  return codes;
}
