#include "codecs/jbig2/Jbig2.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "codecs/jbig2/GenericRegion.h"
#include "codecs/jbig2/Halftone.h"
#include "codecs/jbig2/Huffman.h"
#include "codecs/jbig2/Jbig2Bitmap.h"
#include "codecs/jbig2/RefinementRegion.h"
#include "codecs/jbig2/SymbolDictionary.h"
#include "codecs/jbig2/TextRegion.h"

namespace {

constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr std::array<uint8_t, 8> kFileId = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// Segment types of T.88 7.3.
enum class TSegmentType : uint8_t {
  SymbolDictionary = 0,
  IntermediateText = 4,
  ImmediateText = 6,
  ImmediateLosslessText = 7,
  PatternDictionary = 16,
  IntermediateHalftone = 20,
  ImmediateHalftone = 22,
  ImmediateLosslessHalftone = 23,
  IntermediateGeneric = 36,
  ImmediateGeneric = 38,
  ImmediateLosslessGeneric = 39,
  IntermediateRefinement = 40,
  ImmediateRefinement = 42,
  ImmediateLosslessRefinement = 43,
  PageInformation = 48,
  EndOfPage = 49,
  EndOfStripe = 50,
  EndOfFile = 51,
  Profiles = 52,
  Tables = 53,
  Extension = 62,
};

// A segment header of T.88 7.2: what the segment is, what it refers to and how long its data is.
struct TSegmentHeader {
  uint32_t number = 0;
  TSegmentType type = TSegmentType::Extension;
  std::vector<uint32_t> referred;
  uint32_t page = 0;
  uint32_t dataLength = 0;
};

// What a segment leaves behind for the segments that refer to it.
struct TSegmentResult {
  std::optional<TJBIG2SymbolDictionary> symbols;
  std::optional<std::vector<TJBIG2Symbol>> patterns;
  std::optional<TJBIG2Bitmap> region;
  std::optional<TJBIG2HuffmanTable> table;
};

// The region segment information field of T.88 7.4.1.
struct TRegionInfo {
  int64_t width = 0;
  int64_t height = 0;
  int64_t x = 0;
  int64_t y = 0;
  TJBIG2Combination combination = TJBIG2Combination::Or;
};

TRegionInfo ReadRegionInfo(TJBIG2Reader& reader) {
  TRegionInfo info;
  info.width = reader.ReadUInt32();
  info.height = reader.ReadUInt32();
  info.x = reader.ReadUInt32();
  info.y = reader.ReadUInt32();
  info.combination = static_cast<TJBIG2Combination>(reader.ReadByte() & 7);
  return info;
}

bool IsImmediate(TSegmentType type) {
  const auto value = static_cast<uint8_t>(type);
  return (value & 2) != 0;
}

// The page being composed: its bitmap and the page information that governs composition.
struct TPage {
  uint32_t association = 0;
  TJBIG2Bitmap bitmap;
  bool heightUnknown = false;
  uint8_t defaultPixel = 0;
};

// Reads the segments of a stream (and of its globals), keeps what later segments refer to and
// composes page 1. Owns every decoded bitmap. Damage throws EParvellError out of ReadSegments; the
// page keeps what was composed before it.
class TStreamDecoder {
 public:
  explicit TStreamDecoder(TJBIG2Budget budget) : budget_(budget) {}

  void ReadSegments(std::span<const uint8_t> data);
  const std::optional<TPage>& Page() const { return page_; }

 private:
  TSegmentHeader ReadHeader(TJBIG2Reader& reader);
  std::span<const uint8_t> TakeData(TJBIG2Reader& reader, const TSegmentHeader& header);
  void DecodeSegment(const TSegmentHeader& header, std::span<const uint8_t> data);

  void DecodeGeneric(const TSegmentHeader& header, std::span<const uint8_t> data);
  void DecodeRefinement(const TSegmentHeader& header, std::span<const uint8_t> data);
  void DecodeText(const TSegmentHeader& header, std::span<const uint8_t> data);
  void DecodeHalftone(const TSegmentHeader& header, std::span<const uint8_t> data);
  void DecodePageInformation(const TSegmentHeader& header, std::span<const uint8_t> data);
  void EndStripe(const TSegmentHeader& header, std::span<const uint8_t> data);

  const TSegmentResult* Find(uint32_t number) const {
    const auto found = results_.find(number);
    return found == results_.end() ? nullptr : &found->second;
  }
  // The result slot of a new segment. A number used twice keeps what its first segment left
  // (lookups find the first segment with a number); the second one's result goes nowhere.
  TSegmentResult& Store(uint32_t number) {
    const auto [slot, added] = results_.try_emplace(number);
    if (!added) {
      discarded_ = TSegmentResult();
      return discarded_;
    }
    return slot->second;
  }
  // Refuses a region past the bitmap cap before anything is allocated, and charges its area: a
  // region bitmap is filled in full however little of it the data then decodes.
  void ChargeRegion(const TRegionInfo& info) {
    if (info.width > 0 && info.height > kMaxJBIG2Pixels / info.width) {
      throw EParvellError("JBIG2 region too large");
    }
    budget_.Charge(static_cast<uint64_t>(info.width * info.height) / 8 + 1);
  }
  std::vector<const TJBIG2HuffmanTable*> ReferredTables(const TSegmentHeader& header) const;
  TPage* PageOf(const TSegmentHeader& header);
  void GrowPage(TPage& page, int64_t bottom);
  // Stores an intermediate region or draws an immediate one into its page.
  void Finish(const TSegmentHeader& header, const TRegionInfo& info, TJBIG2Bitmap bitmap);

  TJBIG2Budget budget_;
  std::map<uint32_t, TSegmentResult> results_;
  TSegmentResult discarded_;
  std::optional<TPage> page_;
  bool ended_ = false;
  // The data of a segment of unknown length with its region height trimmed to its row count.
  std::vector<uint8_t> patchedData_;
};

TSegmentHeader TStreamDecoder::ReadHeader(TJBIG2Reader& reader) {
  TSegmentHeader header;
  header.number = reader.ReadUInt32();
  const uint8_t flags = reader.ReadByte();
  header.type = static_cast<TSegmentType>(flags & 0x3F);
  const bool longPage = (flags & 0x40) != 0;
  const uint8_t countByte = reader.ReadByte();
  uint32_t count = countByte >> 5;
  if (count == 7) {
    // Long form: a 29-bit count, then one retention bit per referred segment and one for this.
    count = ((countByte & 0x1Fu) << 24) | (uint32_t{reader.ReadByte()} << 16);
    count |= uint32_t{reader.ReadUInt16()};
    reader.Skip((static_cast<size_t>(count) + 8) / 8);
  } else if (count > 4) {
    throw EParvellError("JBIG2 segment header with an invalid referred-to count");
  }
  const size_t numberSize = header.number <= 256 ? 1 : header.number <= 65536 ? 2 : 4;
  // The numbers must be in the data; a huge count is refused here, before anything is allocated.
  if (static_cast<uint64_t>(count) * numberSize > reader.Remaining()) {
    throw EParvellError("JBIG2 segment refers to more segments than the data holds");
  }
  header.referred.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    header.referred.push_back(numberSize == 1   ? reader.ReadByte()
                              : numberSize == 2 ? reader.ReadUInt16()
                                                : reader.ReadUInt32());
  }
  header.page = longPage ? reader.ReadUInt32() : reader.ReadByte();
  // Every header has a data length, the end-of-file segment's too (T.88 7.2.7; it is 0). In the
  // sequential organisation reading stops at end of file anyway, so a stream that leaves that
  // length out loses nothing.
  if (header.type == TSegmentType::EndOfFile && reader.Remaining() < 4) {
    return header;
  }
  header.dataLength = reader.ReadUInt32();
  return header;
}

// The data of a segment. An unknown length (only immediate generic regions may have one, T.88
// 7.2.7) ends at the region's end marker, searched inside the data only; a length past the end
// of the data takes what is there (the segment is decoded as far as it goes).
std::span<const uint8_t> TStreamDecoder::TakeData(TJBIG2Reader& reader,
                                                  const TSegmentHeader& header) {
  if (header.dataLength != kUnknownLength) {
    return reader.ReadBytes(std::min<size_t>(header.dataLength, reader.Remaining()));
  }
  if (header.type != TSegmentType::ImmediateGeneric &&
      header.type != TSegmentType::ImmediateLosslessGeneric) {
    throw EParvellError("JBIG2 segment of unknown length");
  }
  const std::span<const uint8_t> rest = reader.Rest();
  // Region information (17 bytes), the flags byte and the adaptive pixels come before the coded
  // data; the marker is 00 00 after MMR data, FF AC after arithmetic data.
  if (rest.size() < 18) {
    return reader.ReadBytes(rest.size());
  }
  const uint8_t flags = rest[17];
  const bool mmr = (flags & 1) != 0;
  const size_t codedStart = 18 + (mmr ? 0 : ((flags >> 1) & 3) == 0 ? 8 : 2);
  const std::array<uint8_t, 2> marker =
      mmr ? std::array<uint8_t, 2>{0x00, 0x00} : std::array<uint8_t, 2>{0xFF, 0xAC};
  for (size_t i = codedStart; i + 1 < rest.size(); ++i) {
    if (rest[i] == marker[0] && rest[i + 1] == marker[1]) {
      // The marker and the 4-byte row count after it belong to the segment; the row count
      // trims the region's height (which the header may give as 0xFFFFFFFF).
      const size_t end = std::min(rest.size(), i + 6);
      std::vector<uint8_t>& patched = patchedData_;
      patched.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(i));
      if (i + 6 <= rest.size() && patched.size() >= 8) {
        const uint32_t rows = (uint32_t{rest[i + 2]} << 24) | (uint32_t{rest[i + 3]} << 16) |
                              (uint32_t{rest[i + 4]} << 8) | rest[i + 5];
        const uint32_t height = (uint32_t{patched[4]} << 24) | (uint32_t{patched[5]} << 16) |
                                (uint32_t{patched[6]} << 8) | patched[7];
        const uint32_t trimmed = std::min(rows, height);
        patched[4] = static_cast<uint8_t>(trimmed >> 24);
        patched[5] = static_cast<uint8_t>(trimmed >> 16);
        patched[6] = static_cast<uint8_t>(trimmed >> 8);
        patched[7] = static_cast<uint8_t>(trimmed);
      }
      reader.Skip(end);
      return patched;
    }
  }
  return reader.ReadBytes(rest.size());
}

void TStreamDecoder::ReadSegments(std::span<const uint8_t> data) {
  TJBIG2Reader reader(data);
  bool randomAccess = false;
  if (data.size() >= kFileId.size() && std::equal(kFileId.begin(), kFileId.end(), data.begin())) {
    // A stand-alone JBIG2 file (T.88 D.4): its header, then the segments.
    reader.Skip(kFileId.size());
    const uint8_t flags = reader.ReadByte();
    randomAccess = (flags & 1) == 0;
    if ((flags & 2) == 0) {
      reader.ReadUInt32();
    }
  }
  if (!randomAccess) {
    while (!reader.AtEnd() && !ended_) {
      budget_.Charge(1);
      const TSegmentHeader header = ReadHeader(reader);
      if (header.type == TSegmentType::EndOfFile) {
        break;
      }
      DecodeSegment(header, TakeData(reader, header));
    }
    return;
  }
  // Random-access organisation: all headers first, then the data of each in the same order.
  std::vector<TSegmentHeader> headers;
  while (!reader.AtEnd()) {
    budget_.Charge(1);
    headers.push_back(ReadHeader(reader));
    if (headers.back().type == TSegmentType::EndOfFile) {
      break;
    }
  }
  for (const TSegmentHeader& header : headers) {
    if (ended_ || header.type == TSegmentType::EndOfFile) {
      break;
    }
    if (header.dataLength == kUnknownLength) {
      throw EParvellError("JBIG2 segment of unknown length in a random-access file");
    }
    DecodeSegment(header, TakeData(reader, header));
  }
}

void TStreamDecoder::DecodeSegment(const TSegmentHeader& header, std::span<const uint8_t> data) {
  switch (header.type) {
    case TSegmentType::SymbolDictionary: {
      std::vector<TJBIG2Symbol> input;
      const TJBIG2SymbolDictionary* previous = nullptr;
      for (const uint32_t number : header.referred) {
        const TSegmentResult* result = Find(number);
        if (result != nullptr && result->symbols) {
          input.insert(input.end(), result->symbols->exported.begin(),
                       result->symbols->exported.end());
          previous = &*result->symbols;
        }
      }
      TJBIG2SymbolDictionary dictionary =
          DecodeSymbolDictionary(data, input, previous, ReferredTables(header), budget_);
      Store(header.number).symbols = std::move(dictionary);
      break;
    }
    case TSegmentType::IntermediateText:
    case TSegmentType::ImmediateText:
    case TSegmentType::ImmediateLosslessText:
      DecodeText(header, data);
      break;
    case TSegmentType::PatternDictionary:
      Store(header.number).patterns = DecodePatternDictionary(data, budget_);
      break;
    case TSegmentType::IntermediateHalftone:
    case TSegmentType::ImmediateHalftone:
    case TSegmentType::ImmediateLosslessHalftone:
      DecodeHalftone(header, data);
      break;
    case TSegmentType::IntermediateGeneric:
    case TSegmentType::ImmediateGeneric:
    case TSegmentType::ImmediateLosslessGeneric:
      DecodeGeneric(header, data);
      break;
    case TSegmentType::IntermediateRefinement:
    case TSegmentType::ImmediateRefinement:
    case TSegmentType::ImmediateLosslessRefinement:
      DecodeRefinement(header, data);
      break;
    case TSegmentType::PageInformation:
      DecodePageInformation(header, data);
      break;
    case TSegmentType::EndOfStripe:
      EndStripe(header, data);
      break;
    case TSegmentType::Tables:
      try {
        Store(header.number).table = TJBIG2HuffmanTable::FromSegment(data);
      } catch (const EParvellError&) {
        // A damaged table is left out; only a region that selects it fails.
      }
      break;
    case TSegmentType::EndOfPage:
      if (page_ && header.page == page_->association) {
        ended_ = true;
      }
      break;
    default:
      // End of file is handled by the reader; profiles, extensions and types T.88 does not
      // define carry nothing the page needs: their data was skipped by its length.
      break;
  }
}

std::vector<const TJBIG2HuffmanTable*> TStreamDecoder::ReferredTables(
    const TSegmentHeader& header) const {
  std::vector<const TJBIG2HuffmanTable*> tables;
  for (const uint32_t number : header.referred) {
    const TSegmentResult* result = Find(number);
    if (result != nullptr && result->table) {
      tables.push_back(&*result->table);
    }
  }
  return tables;
}

TPage* TStreamDecoder::PageOf(const TSegmentHeader& header) {
  if (!page_ || header.page != page_->association) {
    return nullptr;
  }
  return &*page_;
}

void TStreamDecoder::GrowPage(TPage& page, int64_t bottom) {
  if (page.heightUnknown && bottom > page.bitmap.Height()) {
    page.bitmap.GrowTo(bottom, page.defaultPixel);
  }
}

void TStreamDecoder::Finish(const TSegmentHeader& header, const TRegionInfo& info,
                            TJBIG2Bitmap bitmap) {
  if (!IsImmediate(header.type)) {
    Store(header.number).region = std::move(bitmap);
    return;
  }
  TPage* page = PageOf(header);
  if (page == nullptr) {
    return;
  }
  GrowPage(*page, info.y + bitmap.Height());
  page->bitmap.Combine(bitmap, info.x, info.y, info.combination);
}

void TStreamDecoder::DecodePageInformation(const TSegmentHeader& header,
                                           std::span<const uint8_t> data) {
  if (page_) {
    return;  // later pages are not decoded
  }
  TJBIG2Reader reader(data);
  const uint32_t width = reader.ReadUInt32();
  const uint32_t height = reader.ReadUInt32();
  reader.ReadUInt32();  // resolutions
  reader.ReadUInt32();
  const uint8_t flags = reader.ReadByte();
  TPage page;
  page.association = header.page;
  page.defaultPixel = static_cast<uint8_t>((flags >> 2) & 1);
  page.heightUnknown = height == kUnknownLength;
  // A page of unknown height starts empty and grows with its stripes and regions.
  page.bitmap = TJBIG2Bitmap(width, page.heightUnknown ? 0 : height, page.defaultPixel);
  page_ = std::move(page);
}

void TStreamDecoder::EndStripe(const TSegmentHeader& header, std::span<const uint8_t> data) {
  TPage* page = PageOf(header);
  if (page == nullptr) {
    return;
  }
  TJBIG2Reader reader(data);
  GrowPage(*page, int64_t{reader.ReadUInt32()} + 1);
}

void TStreamDecoder::DecodeGeneric(const TSegmentHeader& header, std::span<const uint8_t> data) {
  TJBIG2Reader reader(data);
  const TRegionInfo info = ReadRegionInfo(reader);
  ChargeRegion(info);
  const uint8_t flags = reader.ReadByte();
  TJBIG2Bitmap bitmap(info.width, info.height);
  if ((flags & 1) != 0) {
    DecodeGenericMMR(bitmap, reader.Rest(), budget_);
  } else {
    TJBIG2GenericParams params;
    params.gbTemplate = (flags >> 1) & 3;
    params.typicalPrediction = (flags & 8) != 0;
    const int pairs = params.gbTemplate == 0 ? 4 : 1;
    for (int i = 0; i < 2 * pairs; ++i) {
      params.at[static_cast<size_t>(i)] = reader.ReadSignedByte();
    }
    TJBIG2ArithmeticDecoder decoder(reader.Rest());
    TJBIG2Contexts contexts(GenericContextCount(params.gbTemplate), 0);
    DecodeGenericRegion(bitmap, params, decoder, contexts, budget_);
  }
  Finish(header, info, std::move(bitmap));
}

void TStreamDecoder::DecodeRefinement(const TSegmentHeader& header, std::span<const uint8_t> data) {
  TJBIG2Reader reader(data);
  const TRegionInfo info = ReadRegionInfo(reader);
  ChargeRegion(info);
  const uint8_t flags = reader.ReadByte();
  TJBIG2RefinementParams params;
  params.grTemplate = flags & 1;
  params.typicalPrediction = (flags & 2) != 0;
  if (params.grTemplate == 0) {
    for (int8_t& value : params.at) {
      value = reader.ReadSignedByte();
    }
  }
  if (header.referred.size() > 1) {
    throw EParvellError("JBIG2 refinement region with several references");
  }
  // The reference: the intermediate region referred to, or else the page under the region.
  TJBIG2Bitmap pageArea;
  if (header.referred.size() == 1) {
    const TSegmentResult* result = Find(header.referred[0]);
    if (result == nullptr || !result->region) {
      throw EParvellError("JBIG2 refinement reference missing");
    }
    params.reference = &*result->region;
  } else {
    TPage* page = PageOf(header);
    if (page == nullptr) {
      throw EParvellError("JBIG2 refinement region without a page");
    }
    GrowPage(*page, info.y + info.height);
    pageArea = page->bitmap.Extract(info.x, info.y, info.width, info.height);
    params.reference = &pageArea;
  }
  TJBIG2Bitmap bitmap(info.width, info.height);
  TJBIG2ArithmeticDecoder decoder(reader.Rest());
  TJBIG2Contexts contexts(RefinementContextCount(params.grTemplate), 0);
  DecodeRefinementRegion(bitmap, params, decoder, contexts, budget_);
  Finish(header, info, std::move(bitmap));
}

void TStreamDecoder::DecodeText(const TSegmentHeader& header, std::span<const uint8_t> data) {
  TJBIG2Reader reader(data);
  const TRegionInfo info = ReadRegionInfo(reader);
  ChargeRegion(info);
  const uint16_t flags = reader.ReadUInt16();
  TJBIG2TextParams params;
  params.huffman = (flags & 1) != 0;
  params.refine = (flags & 2) != 0;
  params.logStrips = (flags >> 2) & 3;
  params.corner = static_cast<TJBIG2Corner>((flags >> 4) & 3);
  params.transposed = (flags & 0x40) != 0;
  params.combination = static_cast<TJBIG2Combination>((flags >> 7) & 3);
  params.defaultPixel = static_cast<uint8_t>((flags >> 9) & 1);
  // SBDSOFFSET: a five-bit two's complement number.
  const int dsOffset = (flags >> 10) & 0x1F;
  params.dsOffset = dsOffset >= 16 ? dsOffset - 32 : dsOffset;
  params.refinementTemplate = (flags >> 15) & 1;
  params.width = info.width;
  params.height = info.height;

  std::vector<const TJBIG2HuffmanTable*> custom = ReferredTables(header);
  size_t nextTable = 0;
  if (params.huffman) {
    const uint16_t tableFlags = reader.ReadUInt16();
    auto select = [&](int value, std::initializer_list<int> standard) {
      if (value == 3 || (standard.size() == 1 && value == 1)) {
        return NextCustomTable(custom, nextTable);
      }
      if (static_cast<size_t>(value) >= standard.size()) {
        throw EParvellError("JBIG2 text region selects an undefined Huffman table");
      }
      return &TJBIG2HuffmanTable::Standard(*(standard.begin() + value));
    };
    params.fs = select(tableFlags & 3, {6, 7});
    params.ds = select((tableFlags >> 2) & 3, {8, 9, 10});
    params.dt = select((tableFlags >> 4) & 3, {11, 12, 13});
    params.rdw = select((tableFlags >> 6) & 3, {14, 15});
    params.rdh = select((tableFlags >> 8) & 3, {14, 15});
    params.rdx = select((tableFlags >> 10) & 3, {14, 15});
    params.rdy = select((tableFlags >> 12) & 3, {14, 15});
    params.rsize = select((tableFlags >> 14) & 1, {1});
  }
  if (params.refine && params.refinementTemplate == 0) {
    for (int8_t& value : params.refinementAt) {
      value = reader.ReadSignedByte();
    }
  }
  params.instances = reader.ReadUInt32();

  std::vector<TJBIG2Symbol> symbols;
  for (const uint32_t number : header.referred) {
    const TSegmentResult* result = Find(number);
    if (result != nullptr && result->symbols) {
      budget_.Charge(result->symbols->exported.size());
      symbols.insert(symbols.end(), result->symbols->exported.begin(),
                     result->symbols->exported.end());
    }
  }
  params.symbols = &symbols;
  params.symbolCodeLength = JBIG2CodeLength(symbols.size());

  TJBIG2HuffmanTable symbolCodes;
  TJBIG2ArithmeticDecoder decoder;
  TJBIG2IntegerContexts integers;
  if (params.huffman) {
    // T.88 7.4.3.1.7: the symbol ID code lengths, themselves coded with 35 run codes.
    std::vector<TJBIG2HuffmanLine> runLines;
    for (int i = 0; i < 35; ++i) {
      runLines.push_back({static_cast<int>(reader.ReadBits(4)), 0, i});
    }
    const TJBIG2HuffmanTable runCodes(std::move(runLines));
    std::vector<TJBIG2HuffmanLine> lines;
    lines.reserve(symbols.size());
    while (lines.size() < symbols.size()) {
      const size_t code = runCodes.DecodeLine(reader);
      int length = 0;
      size_t repeat = 1;
      if (code < 32) {
        length = static_cast<int>(code);
      } else if (code == 32) {
        if (lines.empty()) {
          throw EParvellError("JBIG2 symbol code lengths repeat nothing");
        }
        length = lines.back().prefixLength;
        repeat = 3 + reader.ReadBits(2);
      } else if (code == 33) {
        repeat = 3 + reader.ReadBits(3);
      } else {
        repeat = 11 + reader.ReadBits(7);
      }
      if (repeat > symbols.size() - lines.size()) {
        throw EParvellError("JBIG2 symbol code lengths past the symbols");
      }
      for (size_t i = 0; i < repeat; ++i) {
        lines.push_back({length, 0, static_cast<int32_t>(lines.size())});
      }
    }
    reader.AlignToByte();
    symbolCodes = TJBIG2HuffmanTable(std::move(lines));
    params.symbolCodes = &symbolCodes;
  } else {
    integers = TJBIG2IntegerContexts(params.symbolCodeLength);
    decoder.Start(reader.Rest());
  }
  TJBIG2Contexts refinement(RefinementContextCount(params.refinementTemplate), 0);
  TJBIG2TextCoders coders{&reader, &decoder, &integers, &refinement, &budget_};
  TJBIG2Bitmap bitmap = DecodeTextRegion(params, coders);
  Finish(header, info, std::move(bitmap));
}

void TStreamDecoder::DecodeHalftone(const TSegmentHeader& header, std::span<const uint8_t> data) {
  TJBIG2Reader reader(data);
  const TRegionInfo info = ReadRegionInfo(reader);
  ChargeRegion(info);
  const TJBIG2HalftoneParams params = ReadHalftoneParams(reader);
  const TSegmentResult* dictionary = header.referred.empty() ? nullptr : Find(header.referred[0]);
  if (dictionary == nullptr || !dictionary->patterns) {
    throw EParvellError("JBIG2 halftone region without its pattern dictionary");
  }
  TJBIG2Bitmap bitmap = DecodeHalftoneRegion(info.width, info.height, params, *dictionary->patterns,
                                             reader.Rest(), budget_);
  Finish(header, info, std::move(bitmap));
}

}  // namespace

int TJBIG2Image::Pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) {
    return 0;
  }
  return (rows[static_cast<size_t>(y) * RowBytes() + static_cast<size_t>(x >> 3)] >>
          (7 - (x & 7))) &
         1;
}

TJBIG2Image DecodeJBIG2(std::span<const uint8_t> data, std::span<const uint8_t> globals) {
  if (data.empty()) {
    throw EParvellError("JBIG2 stream is empty");
  }
  TStreamDecoder decoder(TJBIG2Budget::ForDataSize(data.size() + globals.size()));
  try {
    decoder.ReadSegments(globals);
  } catch (const EParvellError&) {
    // Damaged globals: the page data may still be decodable without what they failed to give.
  }
  try {
    decoder.ReadSegments(data);
  } catch (const EParvellError&) {
    // Damage ends decoding; the page keeps the regions composed before it.
  }
  const std::optional<TPage>& page = decoder.Page();
  if (!page || page->bitmap.Empty()) {
    throw EParvellError("JBIG2 stream holds no page to decode");
  }
  TJBIG2Image image;
  image.width = page->bitmap.Width();
  image.height = page->bitmap.Height();
  const size_t rowBytes = image.RowBytes();
  image.rows.assign(rowBytes * static_cast<size_t>(image.height), 0);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* source = page->bitmap.Row(y);
    uint8_t* row = image.rows.data() + static_cast<size_t>(y) * rowBytes;
    for (int32_t x = 0; x < image.width; ++x) {
      row[x >> 3] |= static_cast<uint8_t>(source[x] << (7 - (x & 7)));
    }
  }
  return image;
}
