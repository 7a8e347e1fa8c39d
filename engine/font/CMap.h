// Character maps of composite fonts (ISO 32000-1 9.7.5 and 9.10.3; Adobe Technical Notes #5014
// and #5099): the ToUnicode parser, CMap resources that map codes to CIDs (parsed from a font's
// embedded stream or read from the predefined CMaps that Debian's poppler-data installs), the
// code-to-CID and CID-to-Unicode tables over those files, and the predefined-CMap operations of
// the font loader: splitting a string into codes and mapping a code to Unicode text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Base.h"

// One ToUnicode mapping: codes low..high map to the UTF-16 text `destination`; within a range the
// last character of the text counts up with the code. low = high is a single-code mapping.
struct TPDFCMapEntry {
  uint16_t low = 0;
  uint16_t high = 0;
  std::vector<int32_t> destination;  // UTF-16 units, never negative, never empty
};

// One codespace range: codes of `length` bytes (1..4) each of whose bytes lies between the
// matching bytes of low and high.
struct TPDFCodespaceRange {
  uint32_t low = 0;
  uint32_t high = 0;
  uint8_t length = 0;
};

// A parsed ToUnicode (or embedded encoding) CMap: the mappings in the order parsed, the codespace
// ranges, and whether the first codespace range is one byte wide.
struct TPDFCMap {
  std::vector<TPDFCMapEntry> entries;
  std::vector<TPDFCodespaceRange> codespace;
  bool oneByteCodes = false;
};

// Parses a decoded ToUnicode CMap stream. Nothing is mapped without a codespace section whose
// first range is well formed (1 to 4 bytes); a section stops at its first malformed token; codes
// beyond 0xFFFF are dropped; an array destination ends with the array. Never throws.
TPDFCMap ParseToUnicodeCMap(ByteView text);

// The Unicode text of a code: the last entry covering the code wins (RangeText), or the first
// (FirstRangeText); empty when no entry covers it.
std::u16string RangeText(const TPDFCMap& map, uint32_t code);
std::u16string FirstRangeText(const TPDFCMap& map, uint32_t code);

// One character code cut from a string: its value, its length in bytes, whether it matched a
// codespace range, and the CID it maps to (the notdef CID or 0 when it maps to none).
struct TPDFCharCode {
  uint32_t code = 0;
  uint8_t length = 0;
  bool inCodespace = false;
  uint32_t cid = 0;
};

// Cuts bytes into codes by codespace ranges (ISO 32000-1 9.7.6.2): at each position the shortest
// range that matches. Bytes that match none form one code of the length of the shortest range
// whose first byte matches (one byte when none does), marked as outside the codespace.
std::vector<TPDFCharCode> SplitByCodespace(std::span<const TPDFCodespaceRange> codespace,
                                           std::span<const uint8_t> bytes);

// A CMap resource mapping codes to CIDs (begincodespacerange, begincidrange, begincidchar,
// beginnotdefrange, beginnotdefchar, usecmap). Ranges are stored as ranges, later definitions
// overriding earlier ones (and those of the used CMap). Built by Parse; owns its tables.
class TPDFCIDCMap {
 public:
  // Finds the CMap that a usecmap names; may give none. The result must outlive the call.
  using TCMapLookup = std::function<const TPDFCIDCMap*(ByteView name)>;

  // Parses CMap text. Malformed entries and unterminated sections are skipped; never throws.
  static std::unique_ptr<TPDFCIDCMap> Parse(ByteView text, const TCMapLookup& findCMap);

  // The CID of a code of `length` bytes from the cidrange and cidchar mappings; none when absent.
  std::optional<uint32_t> CodeToCID(uint32_t code, uint8_t length) const;

  // The CID of a code: its mapping, else its notdef mapping, else 0.
  uint32_t CIDOrNotdef(uint32_t code, uint8_t length) const;

  // Cuts a string into codes by the codespace and maps each to its CID.
  std::vector<TPDFCharCode> SplitCodes(std::span<const uint8_t> bytes) const;

  const ByteString& Name() const { return name_; }
  int WritingMode() const { return writingMode_; }
  const std::vector<TPDFCodespaceRange>& Codespace() const { return codespace_; }

  // One run of codes low..high mapping to cid, cid + 1, ...
  struct TSegment {
    uint32_t low = 0;
    uint32_t high = 0;
    uint32_t cid = 0;
  };
  // The CID runs of codes of `length` bytes (1..4), disjoint and ascending.
  std::span<const TSegment> Mappings(uint8_t length) const;

 private:
  ByteString name_;
  int writingMode_ = 0;
  std::vector<TPDFCodespaceRange> codespace_;
  std::vector<TSegment> mappings_[4];
  std::vector<TSegment> notdefs_[4];
};

// A table of keys and values in sections by code length: key -> CID for codes of 1 and 2 bytes,
// or CID -> UTF-16 text. Keys ascend within a section. Built by the From... functions.
class TParvellCMap {
 public:
  struct TSection {
    uint32_t codeLength = 0;  // 1, 2 or 4
    uint32_t valueWidth = 0;  // bytes per value
    std::vector<uint32_t> keys;
    std::vector<uint8_t> values;  // valueWidth bytes per key
  };

  // The 1- and 2-byte codes of a CMap resource with their CIDs (2-byte big-endian values).
  static TParvellCMap FromCIDCMap(const TPDFCIDCMap& cmap);
  // A poppler-data cidToUnicode file: line i holds the Unicode value(s) of CID i in hexadecimal,
  // 0 for none. Keys are CIDs (code length 2), values big-endian UTF-16 text of 1 to 8 units.
  static TParvellCMap FromCIDToUnicode(ByteView text);

  // A section of that code length holds the key.
  bool HasCode(uint32_t codeLength, uint32_t key) const;
  // The value of the first section (of that code length, or of any when 0) holding the key: one
  // byte as is, two bytes big-endian, 0 for other widths and when no section holds it.
  uint16_t ValueAsNumber(uint32_t codeLength, uint32_t key) const;
  // The value of the first section of that code length holding the key: a one-byte value is one
  // character, a wider one big-endian UTF-16 units; empty when no section holds it.
  std::u16string ValueAsText(uint32_t codeLength, uint32_t key) const;

  const std::vector<TSection>& Sections() const { return sections_; }

 private:
  const TSection* FindSection(uint32_t codeLength, uint32_t key, size_t& index) const;

  std::vector<TSection> sections_;
};

// The predefined CMaps and CID-to-Unicode tables of a poppler-data folder ("cMap/NAME" or
// "cMap/COLLECTION/NAME", "cidToUnicode/COLLECTION"), each read on first use and kept, with
// "not available" remembered too. Owns what it loaded; lookups never throw.
class TPDFCMapStore {
 public:
  explicit TPDFCMapStore(std::filesystem::path dataFolder);

  // A CMap by name; none when the name is unsafe as a file name, the file is missing, or it is
  // reached again through its own usecmap chain (which then ends there).
  const TPDFCIDCMap* FindCMap(ByteView name);
  // A CMap's 1- and 2-byte codes with their CIDs (for 90ms-RKSJ-H and 90msp-RKSJ-H).
  const TParvellCMap* CodeToCIDTable(ByteView name);
  // The CID-to-Unicode table of a character collection ("Adobe-Japan1").
  const TParvellCMap* CIDToUnicodeTable(ByteView collection);

 private:
  std::filesystem::path dataFolder_;
  std::optional<std::vector<std::filesystem::path>> cmapFolders_;
  std::map<ByteString, std::unique_ptr<TPDFCIDCMap>, std::less<>> cmaps_;
  std::set<ByteString, std::less<>> loading_;
  std::map<ByteString, std::unique_ptr<TParvellCMap>, std::less<>> codeToCID_;
  std::map<ByteString, std::unique_ptr<TParvellCMap>, std::less<>> cidToUnicode_;
};

// The store over Debian's poppler-data (/usr/share/poppler), for the life of the program.
TPDFCMapStore& PredefinedCMaps();

// Splits a string of a composite font whose Encoding names a predefined CMap into codes: byte
// pairs for Identity-H and Identity-V; for 90ms-RKSJ-H and 90msp-RKSJ-H one- or two-byte codes as
// their tables hold them (a pair they lack is skipped); for other CMaps of poppler-data the codes
// in their codespace. None when the CMap is not known. The values are codes, not CIDs.
std::optional<std::vector<uint32_t>> SplitPredefinedCodes(ByteView encodingName,
                                                          ByteView cidSystemInfo,
                                                          std::span<const uint8_t> bytes);

// As SplitPredefinedCodes, with each code's length and CID.
std::optional<std::vector<TPDFCharCode>> SplitPredefinedCharCodes(ByteView encodingName,
                                                                  std::span<const uint8_t> bytes);

// The CID of a code under a predefined CMap: the code for Identity-H/V; from the CMap's table for
// the others, trying the code as one byte first; none when unknown.
std::optional<uint32_t> PredefinedCodeToCID(ByteView encodingName, uint32_t code);

// The Unicode text of a code under a predefined CMap: its CID's text in the collection that
// cidSystemInfo ("Adobe-Japan1-6") names, or the CID itself as one UTF-16 unit for
// "Adobe-Identity-"; empty when unknown.
std::u16string PredefinedCodeToUnicode(ByteView encodingName, ByteView cidSystemInfo,
                                       uint32_t code);
