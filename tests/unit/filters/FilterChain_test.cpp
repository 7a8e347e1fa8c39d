#include "filters/FilterChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "filters/Lzw.h"
#include "objects/Objects.h"
#include "unit/filters/FilterTestUtil.h"

namespace {

// A stream of `store` holding `data` as stored, with dictionary entries parsed from PDF text.
class TStreamMaker {
 public:
  TPDFStream& Make(const std::string& data, const std::string& dictionaryText) {
    TPDFStream* stream = store_.NewStream(data);
    auto* parsed = PDFCast<TPDFDictionary>(store_.ParseText(dictionaryText));
    EXPECT_NE(parsed, nullptr) << dictionaryText;
    if (parsed != nullptr) {
      for (int32_t i = 0; i < parsed->Count(); ++i) {
        const TPDFDictionaryEntry entry = parsed->EntryAt(i);
        stream->Dictionary().PutName(entry.key->Value(), entry.value);
      }
    }
    return *stream;
  }
  TPDFStructure& Store() { return store_; }

 private:
  TPDFStructure store_;
};

// ASCII85 text of `bytes` (the encoder this test needs; the engine only decodes).
std::string Ascii85Encode(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const size_t n = std::min<size_t>(4, bytes.size() - i);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) {
      value = value << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    text.append(group, n + 1);
    text += (i / 4) % 16 == 15 ? "\n" : "";
  }
  return text + "~>";
}

// PNG "Up" rows (tag 2) of `bytes` cut into rows of `columns` bytes, the last row padded with
// zeros.
std::string PngUpRows(std::string bytes, size_t columns) {
  bytes.resize((bytes.size() + columns - 1) / columns * columns, '\0');
  std::string rows;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % columns == 0) {
      rows.push_back('\x02');
    }
    const uint8_t above = i < columns ? 0 : static_cast<uint8_t>(bytes[i - columns]);
    rows.push_back(static_cast<char>(static_cast<uint8_t>(bytes[i]) - above));
  }
  return rows;
}

const std::string kContent = "BT /F1 12 Tf 72 712 Td (A stream to decode) Tj ET\n";

TEST(DecodeStreamFilters, RunsTheChainInOrder) {
  TStreamMaker maker;
  const std::string deflated = Compress(kContent);
  struct TCase {
    const char* name;
    std::string data;
    std::string dictionary;
    std::string expected;
  };
  const TCase cases[] = {
      {"no filter", kContent, "<< >>", kContent},
      {"FlateDecode", deflated, "<< /Filter /FlateDecode >>", kContent},
      {"abbreviation Fl in an array", deflated, "<< /Filter [/Fl] >>", kContent},
      {"ASCII85 first, then Flate", Ascii85Encode(deflated),
       "<< /Filter [/ASCII85Decode /FlateDecode] >>", kContent},
      {"A85 abbreviation", Ascii85Encode(kContent), "<< /Filter /A85 >>", kContent},
      {"ASCIIHexDecode", "42 54 0a>", "<< /Filter /ASCIIHexDecode >>", "BT\n"},
      {"AHx abbreviation, then Flate", ToHex(deflated) + ">", "<< /Filter [/AHx /Fl] >>", kContent},
      {"RunLengthDecode", FromHex("01 6162 fd 63 80"), "<< /Filter /RunLengthDecode >>", "abcccc"},
      {"RL abbreviation", FromHex("02 78797a 80"), "<< /Filter /RL >>", "xyz"},
      {"LZWDecode", FromHex("800B6050220C0C8501"), "<< /Filter /LZWDecode >>", "-----A---B"},
      {"LZW abbreviation", FromHex("800B6050220C0C8501"), "<< /Filter /LZW >>", "-----A---B"},
      {"image codecs and Crypt pass the data through", "raw",
       "<< /Filter [/DCTDecode /Crypt "
       "/CCITTFaxDecode /JBIG2Decode /JPXDecode /CCF /DCT] >>",
       "raw"},
      {"an unknown filter is skipped and the chain goes on", "414243>",
       "<< /Filter [/NoSuchFilter /AHx] >>", "ABC"},
      {"names are case-sensitive", deflated, "<< /Filter /flatedecode >>", deflated},
      {"array items that are not names are skipped", "414243>", "<< /Filter [1 (AHx) /AHx null] >>",
       "ABC"},
      {"a Filter that is neither name nor array", "414243>", "<< /Filter 7 >>", "414243>"},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(DecodeStreamFilters(maker.Make(test.data, test.dictionary)), test.expected)
        << test.name;
  }
}

TEST(DecodeStreamFilters, AttachesParametersToTheirFilters) {
  TStreamMaker maker;
  const std::string samples = PredictorSamples(100);
  const std::string predicted = Compress(PngUpRows(samples, 5));
  struct TCase {
    const char* name;
    std::string data;
    std::string dictionary;
  };
  const TCase cases[] = {
      {"DecodeParms dictionary", predicted,
       "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>"},
      {"parameters under DP", predicted,
       "<< /Filter /FlateDecode /DP << /Predictor 12 "
       "/Columns 5 >> >>"},
      {"a single dictionary belongs to the first filter only",
       Compress(PngUpRows(Compress(samples), 5)),
       "<< /Filter [/FlateDecode /FlateDecode] /DecodeParms << /Predictor 12 /Columns 5 >> >>"},
      {"array of parameters, matched by position", Compress(predicted),
       "<< /Filter [/FlateDecode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 "
       ">>] >>"},
      {"parameters of an abbreviated filter", predicted,
       "<< /Filter /Fl /DecodeParms [<< /Predictor 15 /Columns 5 /Colors 1 >>] >>"},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(DecodeStreamFilters(maker.Make(test.data, test.dictionary)), samples) << test.name;
  }
}

TEST(DecodeStreamFilters, DefaultsAndIgnoredParameters) {
  TStreamMaker maker;
  const std::string deflated = Compress(kContent);
  // Predictor below 2 means plain inflate: no rows are cut even with many columns.
  EXPECT_EQ(DecodeStreamFilters(maker.Make(
                deflated, "<< /Filter /FlateDecode /DecodeParms << /Predictor 1 /Columns 7 >> >>")),
            kContent);
  // Non-numbers fall back to the defaults (Predictor 1).
  EXPECT_EQ(DecodeStreamFilters(maker.Make(
                deflated, "<< /Filter /FlateDecode /DecodeParms << /Predictor /Up >> >>")),
            kContent);
  // DecodeParms present (even as null) hides DP.
  EXPECT_EQ(DecodeStreamFilters(maker.Make(
                deflated,
                "<< /Filter /FlateDecode /DecodeParms null /DP << /Predictor 12 /Columns 5 >> >>")),
            kContent);
  // More parameter entries than filters: the extra ones are unused.
  EXPECT_EQ(DecodeStreamFilters(maker.Make(
                deflated, "<< /Filter [/Fl] /DecodeParms [null << /Predictor 12 >>] >>")),
            kContent);
}

TEST(DecodeStreamFilters, LZWEarlyChangeDefaultsToOn) {
  TStreamMaker maker;
  std::string expected;
  const std::string encoded = EarlyChangeBoundaryStream(expected);
  // Without parameters, with parameters lacking EarlyChange, and with EarlyChange 1: on.
  for (const char* dictionary :
       {"<< /Filter /LZWDecode >>", "<< /Filter /LZWDecode /DecodeParms << /Columns 1 >> >>",
        "<< /Filter /LZWDecode /DecodeParms << /EarlyChange 1 >> >>"}) {
    EXPECT_EQ(DecodeStreamFilters(maker.Make(encoded, dictionary)), expected) << dictionary;
  }
  // EarlyChange 0 reads the tenth-bit code one code too early and decodes differently.
  EXPECT_NE(DecodeStreamFilters(
                maker.Make(encoded, "<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>")),
            expected);
}

TEST(DecodeStreamFilters, LZWParametersUndoThePredictor) {
  TStreamMaker maker;
  // Ghostscript's LZWEncode of PredictorSamples(105), Predictor 12, RGB, 7 columns.
  const std::string encoded = FromHex(
      "800084a2c209952cd5119f9ce5f721dc32c84294454110382836020b0f0c48857351f420231b124b86f0105450"
      "3b27184e807008685a4029998f20c0f8c88a58359f822241b928ba700185802291e13cc4750406c5c412a19cf4"
      "0d100cc8c59361fc2425008e0965e388102e2a1e940c676048705e422a9a0f60e108d101");
  EXPECT_EQ(DecodeStreamFilters(
                maker.Make(encoded,
                           "<< /Filter /LZWDecode /DecodeParms << /Predictor 12 /Colors 3 "
                           "/Columns 7 >> >>")),
            PredictorSamples(105));
}

TEST(DecodeStreamFilters, ResolvesIndirectFilterAndParameters) {
  TStreamMaker maker;
  TPDFStructure& store = maker.Store();
  TPDFObject* filterArray = store.ParseText("[/FlateDecode]");
  TPDFObject* parms = store.ParseText("<< /Predictor 12 /Columns 5 >>");
  store.SetLookupHandler([&](const TPDFIndRef&, int32_t number, int32_t) -> TPDFObject* {
    return number == 5 ? filterArray : number == 6 ? parms : nullptr;
  });
  const std::string samples = PredictorSamples(100);
  const std::string predicted = Compress(PngUpRows(samples, 5));
  EXPECT_EQ(DecodeStreamFilters(maker.Make(predicted, "<< /Filter 5 0 R /DecodeParms 6 0 R >>")),
            samples);
  // A parameter dictionary held in the array by reference.
  EXPECT_EQ(DecodeStreamFilters(maker.Make(predicted, "<< /Filter 5 0 R /DecodeParms [6 0 R] >>")),
            samples);
  // A reference that resolves to nothing: no filter.
  EXPECT_EQ(DecodeStreamFilters(maker.Make(predicted, "<< /Filter 9 0 R >>")), predicted);
}

TEST(DecodeStreamFilters, CutsOverlongChains) {
  TStreamMaker maker;
  // kMaxFilterChain pass-through filters, then ASCIIHexDecode: the hex filter is never reached.
  std::string names;
  for (int i = 0; i < kMaxFilterChain; ++i) {
    names += "/Crypt ";
  }
  EXPECT_EQ(DecodeStreamFilters(maker.Make("414243>", "<< /Filter [" + names + "/AHx] >>")),
            "414243>");
  // One fewer and it is.
  names.resize(names.size() - 7);
  EXPECT_EQ(DecodeStreamFilters(maker.Make("414243>", "<< /Filter [" + names + "/AHx] >>")), "ABC");
}

TEST(DecodeStreamFilters, DamagedFlateGivesEmptyData) {
  TStreamMaker maker;
  EXPECT_EQ(DecodeStreamFilters(maker.Make("not deflated", "<< /Filter /FlateDecode >>")), "");
  // The decoded data feeds the next filter: an empty hex stream.
  EXPECT_EQ(DecodeStreamFilters(maker.Make("garbage", "<< /Filter [/FlateDecode /AHx] >>")), "");
}

}  // namespace

namespace {

// The steps a /Filter and /DecodeParms pair names, as every stream and image reads them.
TEST(ReadFilterSteps, PairsFiltersWithTheirParameters) {
  TStreamMaker maker;
  TPDFStructure& store = maker.Store();
  store.SetLookupHandler([&store](const TPDFIndRef& reference, int32_t, int32_t) -> TPDFObject* {
    // Object 7 is a parameter dictionary, object 8 a filter name.
    if (reference.ReferencedNumber() == 7) {
      return store.ParseText("<< /K -1 >>");
    }
    return reference.ReferencedNumber() == 8 ? store.ParseText("/Fl") : nullptr;
  });
  const struct {
    const char* filter;
    const char* parms;
    std::string expected;  // name:K of each step, K 0 without parameters
    const char* what;
  } cases[] = {
      {"/FlateDecode", "<< /K 5 >>", "FlateDecode:5", "one filter, one dictionary"},
      {"[/AHx 8 0 R /CCF]", "[null null 7 0 R]", "AHx:0 Fl:0 CCF:-1",
       "abbreviations kept, references followed"},
      {"[/AHx 42 /CCF]", "[null 7 0 R]", "AHx:0 CCF:-1", "items that are no names are left out"},
      {"[/AHx /CCF]", "<< /K 3 >>", "AHx:3 CCF:0", "a single dictionary is the first filter's"},
      {"42", "<< /K 3 >>", "", "no filter"},
  };
  for (const auto& c : cases) {
    std::string described;
    for (const TFilterStep& step :
         ReadFilterSteps(store.ParseText(c.filter), store.ParseText(c.parms))) {
      described += (described.empty() ? "" : " ") + std::string(step.name) + ":" +
                   std::to_string(step.parms == nullptr ? 0 : step.parms->GetInteger("K", 0));
    }
    EXPECT_EQ(described, c.expected) << c.what;
  }
  EXPECT_TRUE(IsImageCodecFilter("DCT"));
  EXPECT_TRUE(IsImageCodecFilter("JBIG2Decode"));
  EXPECT_FALSE(IsImageCodecFilter("FlateDecode"));
}

}  // namespace
