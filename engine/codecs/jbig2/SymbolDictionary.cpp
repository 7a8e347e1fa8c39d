#include "codecs/jbig2/SymbolDictionary.h"

#include <algorithm>
#include <array>

#include "codecs/jbig2/GenericRegion.h"
#include "codecs/jbig2/RefinementRegion.h"

namespace {

// Every symbol costs its pixels and about this much bookkeeping memory; charging it bounds the
// number of symbols, which arithmetic coding could otherwise produce from nothing.
constexpr uint64_t kSymbolCost = 64;

// The symbol dictionary flags of T.88 7.4.2.1.1.
struct TDictionaryFlags {
  bool huffman;
  bool refineAggregate;
  int huffmanDh;
  int huffmanDw;
  int huffmanBmSize;
  int huffmanAggInst;
  bool contextsUsed;
  bool contextsRetained;
  int gbTemplate;
  int grTemplate;
};

TDictionaryFlags ReadFlags(uint16_t bits) {
  return {(bits & 1) != 0,  (bits & 2) != 0, (bits >> 2) & 3,     (bits >> 4) & 3,
          (bits >> 6) & 1,  (bits >> 7) & 1, (bits & 0x100) != 0, (bits & 0x200) != 0,
          (bits >> 10) & 3, (bits >> 12) & 1};
}

// The state of one dictionary decoding: what it reads with and what it has decoded so far.
class TSymbolDecoding {
 public:
  TSymbolDecoding(TJBIG2Reader& reader, TJBIG2Budget& budget) : reader_(reader), budget_(budget) {}

  TJBIG2Reader& reader_;
  TJBIG2Budget& budget_;
  TDictionaryFlags flags_{};
  std::array<int, 8> at_{};
  std::array<int8_t, 4> refinementAt_{};
  const TJBIG2HuffmanTable* dh_ = nullptr;
  const TJBIG2HuffmanTable* dw_ = nullptr;
  const TJBIG2HuffmanTable* bmSize_ = nullptr;
  const TJBIG2HuffmanTable* aggInst_ = nullptr;
  TJBIG2ArithmeticDecoder decoder_;
  TJBIG2IntegerContexts integers_;
  TJBIG2Contexts generic_;
  TJBIG2Contexts refinement_;
  std::vector<TJBIG2Symbol> symbols_;  // input symbols, then the new ones as they come

  std::optional<int32_t> Read(const TJBIG2HuffmanTable* table,
                              TJBIG2IntegerContexts::TSet& contexts) {
    if (flags_.huffman) {
      return table->Decode(reader_);
    }
    return DecodeJBIG2Integer(decoder_, contexts);
  }

  int64_t Required(const TJBIG2HuffmanTable* table, TJBIG2IntegerContexts::TSet& contexts) {
    const std::optional<int32_t> value = Read(table, contexts);
    if (!value) {
      throw EParvellError("JBIG2 symbol dictionary value missing (out-of-band)");
    }
    return *value;
  }

  // T.88 6.5.8: one symbol bitmap of the given size (arithmetic or refinement/aggregate coding).
  TJBIG2Bitmap DecodeSymbol(int64_t width, int64_t height, int codeLength) {
    if (!flags_.refineAggregate) {
      TJBIG2Bitmap bitmap(width, height);
      TJBIG2GenericParams params;
      params.gbTemplate = flags_.gbTemplate;
      params.at = at_;
      DecodeGenericRegion(bitmap, params, decoder_, generic_, budget_);
      return bitmap;
    }
    const int64_t instances = Required(aggInst_, integers_.iaai);
    if (instances < 1) {
      throw EParvellError("JBIG2 aggregate symbol without instances");
    }
    if (instances > 1) {
      return DecodeAggregate(width, height, static_cast<uint32_t>(instances), codeLength);
    }
    uint32_t id;
    int64_t rdx;
    int64_t rdy;
    if (flags_.huffman) {
      id = reader_.ReadBits(codeLength);
      rdx = Required(&TJBIG2HuffmanTable::Standard(15), integers_.iardx);
      rdy = Required(&TJBIG2HuffmanTable::Standard(15), integers_.iardy);
    } else {
      id = DecodeJBIG2SymbolId(decoder_, integers_);
      rdx = Required(nullptr, integers_.iardx);
      rdy = Required(nullptr, integers_.iardy);
    }
    if (id >= symbols_.size()) {
      throw EParvellError("JBIG2 refined symbol ID past the symbols");
    }
    TJBIG2Bitmap bitmap(width, height);
    TJBIG2RefinementParams params;
    params.grTemplate = flags_.grTemplate;
    params.at = refinementAt_;
    params.reference = symbols_[id].get();
    params.dx = rdx;
    params.dy = rdy;
    if (flags_.huffman) {
      // The refinement is arithmetic-coded in the next BMSIZE bytes, from a byte boundary.
      const int64_t size = Required(&TJBIG2HuffmanTable::Standard(1), integers_.iadw);
      reader_.AlignToByte();
      TJBIG2ArithmeticDecoder decoder(reader_.ReadBytes(static_cast<size_t>(size)));
      DecodeRefinementRegion(bitmap, params, decoder, refinement_, budget_);
    } else {
      DecodeRefinementRegion(bitmap, params, decoder_, refinement_, budget_);
    }
    return bitmap;
  }

  // T.88 6.5.8.2.1: a symbol made of several refined instances, decoded as a text region.
  TJBIG2Bitmap DecodeAggregate(int64_t width, int64_t height, uint32_t instances, int codeLength) {
    TJBIG2TextParams params;
    params.huffman = flags_.huffman;
    params.refine = true;
    params.width = width;
    params.height = height;
    params.instances = instances;
    params.symbols = &symbols_;
    params.symbolCodeLength = codeLength;
    params.fs = &TJBIG2HuffmanTable::Standard(6);
    params.ds = &TJBIG2HuffmanTable::Standard(8);
    params.dt = &TJBIG2HuffmanTable::Standard(11);
    params.rdw = &TJBIG2HuffmanTable::Standard(15);
    params.rdh = &TJBIG2HuffmanTable::Standard(15);
    params.rdx = &TJBIG2HuffmanTable::Standard(15);
    params.rdy = &TJBIG2HuffmanTable::Standard(15);
    params.rsize = &TJBIG2HuffmanTable::Standard(1);
    params.refinementTemplate = flags_.grTemplate;
    params.refinementAt = refinementAt_;
    TJBIG2TextCoders coders{&reader_, &decoder_, &integers_, &refinement_, &budget_};
    return DecodeTextRegion(params, coders);
  }

  // T.88 6.5.9: the uncompressed or MMR-coded bitmap of a Huffman-coded height class, cut into
  // its symbols from left to right.
  void DecodeCollective(int64_t height, int64_t totalWidth, const std::vector<int64_t>& widths) {
    // A custom size table may hold an out-of-band code; it has no meaning here.
    const int64_t size = Required(bmSize_, integers_.iadw);
    reader_.AlignToByte();
    if (size < 0) {
      throw EParvellError("JBIG2 collective bitmap size negative");
    }
    TJBIG2Bitmap collective(totalWidth, height);
    if (size == 0) {
      budget_.Charge(static_cast<uint64_t>((totalWidth + 1) * height) + 1);
      const size_t rowBytes = static_cast<size_t>((totalWidth + 7) / 8);
      for (int32_t y = 0; y < collective.Height(); ++y) {
        const std::span<const uint8_t> bytes = reader_.ReadBytes(rowBytes);
        uint8_t* row = collective.Row(y);
        for (int32_t x = 0; x < collective.Width(); ++x) {
          row[x] = static_cast<uint8_t>((bytes[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1);
        }
      }
    } else {
      DecodeGenericMMR(collective, reader_.ReadBytes(static_cast<size_t>(size)), budget_);
    }
    int64_t x = 0;
    for (const int64_t width : widths) {
      symbols_.push_back(
          std::make_shared<const TJBIG2Bitmap>(collective.Extract(x, 0, width, height)));
      x += width;
    }
  }
};

}  // namespace

int JBIG2CodeLength(uint64_t count) {
  int length = 0;
  while (length < 64 && (uint64_t{1} << length) < count) {
    ++length;
  }
  return length;
}

const TJBIG2HuffmanTable* NextCustomTable(const std::vector<const TJBIG2HuffmanTable*>& tables,
                                          size_t& next) {
  if (next >= tables.size()) {
    throw EParvellError("JBIG2 custom Huffman table missing");
  }
  return tables[next++];
}

TJBIG2SymbolDictionary DecodeSymbolDictionary(std::span<const uint8_t> data,
                                              const std::vector<TJBIG2Symbol>& inputSymbols,
                                              const TJBIG2SymbolDictionary* previous,
                                              const std::vector<const TJBIG2HuffmanTable*>& tables,
                                              TJBIG2Budget& budget) {
  TJBIG2Reader reader(data);
  TSymbolDecoding decoding(reader, budget);
  TDictionaryFlags& flags = decoding.flags_;
  flags = ReadFlags(reader.ReadUInt16());
  if (!flags.huffman) {
    const int pairs = flags.gbTemplate == 0 ? 4 : 1;
    for (int i = 0; i < 2 * pairs; ++i) {
      decoding.at_[static_cast<size_t>(i)] = reader.ReadSignedByte();
    }
  }
  if (flags.refineAggregate && flags.grTemplate == 0) {
    for (int8_t& value : decoding.refinementAt_) {
      value = reader.ReadSignedByte();
    }
  }
  const uint32_t exportedCount = reader.ReadUInt32();
  const uint32_t newCount = reader.ReadUInt32();

  size_t nextTable = 0;
  if (flags.huffman) {
    decoding.dh_ = flags.huffmanDh == 3   ? NextCustomTable(tables, nextTable)
                   : flags.huffmanDh == 1 ? &TJBIG2HuffmanTable::Standard(5)
                                          : &TJBIG2HuffmanTable::Standard(4);
    decoding.dw_ = flags.huffmanDw == 3   ? NextCustomTable(tables, nextTable)
                   : flags.huffmanDw == 1 ? &TJBIG2HuffmanTable::Standard(3)
                                          : &TJBIG2HuffmanTable::Standard(2);
    decoding.bmSize_ = flags.huffmanBmSize == 1 ? NextCustomTable(tables, nextTable)
                                                : &TJBIG2HuffmanTable::Standard(1);
    decoding.aggInst_ = flags.huffmanAggInst == 1 ? NextCustomTable(tables, nextTable)
                                                  : &TJBIG2HuffmanTable::Standard(1);
  }
  // One code length serves the whole dictionary, sized for all symbols it may refer to by the end.
  const uint64_t totalSymbols = uint64_t{inputSymbols.size()} + newCount;
  const int codeLength = JBIG2CodeLength(totalSymbols);
  decoding.integers_ = TJBIG2IntegerContexts(flags.huffman ? 0 : codeLength);
  if (!flags.huffman) {
    if (flags.contextsUsed && previous != nullptr && previous->contextsRetained) {
      decoding.generic_ = previous->generic;
      decoding.refinement_ = previous->refinement;
    }
    decoding.generic_.resize(GenericContextCount(flags.gbTemplate), 0);
    decoding.decoder_.Start(reader.Rest());
  }
  if (flags.refineAggregate) {
    decoding.refinement_.resize(RefinementContextCount(flags.grTemplate), 0);
  }

  // T.88 6.5.5: height classes until all new symbols are decoded.
  decoding.symbols_ = inputSymbols;
  const size_t firstNew = inputSymbols.size();
  int64_t classHeight = 0;
  while (decoding.symbols_.size() - firstNew < newCount) {
    budget.Charge(kSymbolCost);
    classHeight += decoding.Required(decoding.dh_, decoding.integers_.iadh);
    // Heights only grow in practice (B.4 has no negative values), but B.5 and IADH allow a class
    // lower than the one before, never below zero.
    if (classHeight < 0) {
      throw EParvellError("JBIG2 symbol height negative");
    }
    int64_t symbolWidth = 0;
    int64_t totalWidth = 0;
    std::vector<int64_t> classWidths;
    while (true) {
      const std::optional<int32_t> dw = decoding.Read(decoding.dw_, decoding.integers_.iadw);
      if (!dw) {
        break;
      }
      if (decoding.symbols_.size() - firstNew + classWidths.size() >= newCount) {
        throw EParvellError("JBIG2 symbol dictionary holds more symbols than it says");
      }
      symbolWidth += *dw;
      if (symbolWidth < 0 || symbolWidth > INT32_MAX) {
        throw EParvellError("JBIG2 symbol width out of range");
      }
      totalWidth += symbolWidth;
      budget.Charge(kSymbolCost +
                    static_cast<uint64_t>(symbolWidth * std::min<int64_t>(classHeight, INT32_MAX)));
      if (!flags.huffman || flags.refineAggregate) {
        decoding.symbols_.push_back(std::make_shared<const TJBIG2Bitmap>(
            decoding.DecodeSymbol(symbolWidth, classHeight, codeLength)));
      } else {
        classWidths.push_back(symbolWidth);
      }
    }
    if (flags.huffman && !flags.refineAggregate) {
      decoding.DecodeCollective(classHeight, totalWidth, classWidths);
    }
  }

  // T.88 6.5.10: alternating runs of symbols not exported and exported, over input then new.
  TJBIG2SymbolDictionary dictionary;
  bool exporting = false;
  uint64_t index = 0;
  const uint64_t total = decoding.symbols_.size();
  while (index < total) {
    budget.Charge(1);
    const int64_t run =
        flags.huffman ? decoding.Required(&TJBIG2HuffmanTable::Standard(1), decoding.integers_.iaex)
                      : decoding.Required(nullptr, decoding.integers_.iaex);
    if (run < 0 || static_cast<uint64_t>(run) > total - index) {
      throw EParvellError("JBIG2 export run past the symbols");
    }
    // Export no more than the dictionary announced; the count sizes what text regions index.
    if (exporting) {
      for (uint64_t i = index; i < index + static_cast<uint64_t>(run); ++i) {
        if (dictionary.exported.size() >= exportedCount) {
          break;
        }
        dictionary.exported.push_back(decoding.symbols_[i]);
      }
    }
    index += static_cast<uint64_t>(run);
    exporting = !exporting;
  }
  if (flags.contextsRetained && !flags.huffman) {
    dictionary.contextsRetained = true;
    dictionary.genericTemplate = flags.gbTemplate;
    dictionary.refinementTemplate = flags.grTemplate;
    dictionary.generic = std::move(decoding.generic_);
    dictionary.refinement = std::move(decoding.refinement_);
  }
  return dictionary;
}
