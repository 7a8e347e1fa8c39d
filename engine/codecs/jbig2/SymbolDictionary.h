// Symbol dictionary decoding of ITU-T T.88 6.5 (segment syntax 7.4.2): height classes of symbols,
// Huffman or arithmetic coded, with refinement and aggregation, and the export of symbols.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/jbig2/Huffman.h"
#include "codecs/jbig2/Jbig2Bitmap.h"
#include "codecs/jbig2/TextRegion.h"

// A decoded symbol dictionary: its exported symbols in export order and, when the dictionary asks
// to retain them, the generic and refinement contexts a later dictionary may continue with.
struct TJBIG2SymbolDictionary {
  std::vector<TJBIG2Symbol> exported;
  bool contextsRetained = false;
  int genericTemplate = 0;
  int refinementTemplate = 0;
  TJBIG2Contexts generic;
  TJBIG2Contexts refinement;
};

// Decodes a symbol dictionary segment's data. inputSymbols: the exported symbols of the referred-to
// dictionaries in order; previous: the last referred-to dictionary (its retained contexts), may be
// null; tables: the referred-to table segments in order, for the custom table selections.
// Throws EParvellError for damaged data (the dictionary is then unusable).
TJBIG2SymbolDictionary DecodeSymbolDictionary(std::span<const uint8_t> data,
                                              const std::vector<TJBIG2Symbol>& inputSymbols,
                                              const TJBIG2SymbolDictionary* previous,
                                              const std::vector<const TJBIG2HuffmanTable*>& tables,
                                              TJBIG2Budget& budget);

// The smallest n with 2^n >= count (T.88 symbol code lengths, bits per grey value).
int JBIG2CodeLength(uint64_t count);

// Takes the next custom table of a region's referred-to tables; throws EParvellError when they are
// used up.
const TJBIG2HuffmanTable* NextCustomTable(const std::vector<const TJBIG2HuffmanTable*>& tables,
                                          size_t& next);
