// Tests of the PDF object model, its store and the object parser.
#include "objects/Objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "filters/Flate.h"

namespace {

// A compact, writer-independent description of an object tree, so that parser tests do not lean
// on WriteText: name:V, num:V, str:V / hex:V (non-printable bytes as \xx), bool:V, null, ref:N/G,
// [a,b] and {K=v;K=v}.
std::string Describe(const TPDFObject* object) {
  if (object == nullptr) {
    return "none";
  }
  auto bytes = [](const ByteString& value) {
    std::string out;
    for (const char c : value) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 32 || b >= 127 || c == '\\') {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\%02x", b);
        out += buffer;
      } else {
        out.push_back(c);
      }
    }
    return out;
  };
  switch (object->Kind()) {
    case TPDFKind::Name:
      return "name:" + bytes(static_cast<const TPDFName*>(object)->Value());
    case TPDFKind::Numeric: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "num:%.15g",
                    static_cast<const TPDFNumeric*>(object)->Value());
      return buffer;
    }
    case TPDFKind::String: {
      const auto* string = static_cast<const TPDFString*>(object);
      return (string->Mode() == TPDFStringMode::Literal ? "str:" : "hex:") + bytes(string->Value());
    }
    case TPDFKind::Boolean:
      return static_cast<const TPDFBoolean*>(object)->Value() ? "bool:true" : "bool:false";
    case TPDFKind::Null:
      return "null";
    case TPDFKind::IndRef: {
      const auto* reference = static_cast<const TPDFIndRef*>(object);
      return "ref:" + std::to_string(reference->ReferencedNumber()) + "/" +
             std::to_string(reference->ReferencedGeneration());
    }
    case TPDFKind::Array: {
      std::string out = "[";
      const auto* array = static_cast<const TPDFArray*>(object);
      for (int32_t i = 0; i < array->Count(); ++i) {
        out += (i > 0 ? "," : "") + Describe(array->ItemAt(i));
      }
      return out + "]";
    }
    case TPDFKind::Dictionary: {
      std::string out = "{";
      const auto* dictionary = static_cast<const TPDFDictionary*>(object);
      for (int32_t i = 0; i < dictionary->Count(); ++i) {
        const TPDFDictionaryEntry entry = dictionary->EntryAt(i);
        out += (i > 0 ? ";" : "") + bytes(entry.key->Value()) + "=" + Describe(entry.value);
      }
      return out + "}";
    }
    case TPDFKind::Stream:
      return "stream" + Describe(&static_cast<const TPDFStream*>(object)->Dictionary());
  }
  return "?";
}

struct TParseCase {
  std::string text;
  std::string expected;
  size_t consumed;
};

class ParseTextTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseTextTest, GivesObjectAndByteCount) {
  const TParseCase& testCase = GetParam();
  TPDFStructure store;
  size_t consumed = 99;
  TPDFObject* object = store.ParseTextAt(testCase.text, consumed);
  EXPECT_EQ(Describe(object), testCase.expected) << "text: " << testCase.text;
  EXPECT_EQ(consumed, testCase.consumed) << "text: " << testCase.text;
  EXPECT_EQ(Describe(store.ParseText(testCase.text)), testCase.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Parser, ParseTextTest,
    ::testing::Values(
        // Arrays of references and numbers; a number with a point cannot start a reference and
        // the array then ends at the "R", which starts no object.
        TParseCase{"[1 0 R 2 0 R]", "[ref:1/0,ref:2/0]", 13},
        TParseCase{"[1 0 2]", "[num:1,num:0,num:2]", 7},
        TParseCase{"[1.0 0 R]", "[num:1,num:0]", 7},
        // A dictionary ends at the first key or value that cannot be parsed.
        TParseCase{"<</A 1 /B>>", "{A=num:1}", 11},
        TParseCase{"<</Type/Page>>", "{Type=name:Page}", 14},
        TParseCase{"<</A 1 /A 2>>", "{A=num:2}", 13},
        TParseCase{"<</A 1 2 3>> x", "{A=num:1}", 12},
        TParseCase{"<</A [1 (x)] /B <</C true>>>>", "{A=[num:1,str:x];B={C=bool:true}}", 29},
        TParseCase{"<</A 1", "{A=num:1}", 6},
        TParseCase{"<</A 1 ]", "{A=num:1}", 7},
        // "<<" needs more than two bytes left.
        TParseCase{"<<", "null", 0},
        TParseCase{"<<>>", "{}", 4},
        // Literal strings: nesting, octal (8 and 9 count as digits), escapes, line ends.
        TParseCase{"(a(b)c)", "str:a(b)c", 7},
        TParseCase{"(\\101)", "str:A", 6},
        TParseCase{"(\\8)", "str:\\08", 4},
        TParseCase{"(\\q)", "str:\\5cq", 4},
        TParseCase{"(\\1234)", "str:S4", 7},
        TParseCase{"(\\999)", "str:\\91", 6},
        TParseCase{"(\\n\\t\\b\\f\\r\\(\\)\\\\)", "str:\\0a\\09\\08\\0c\\0d()\\5c", 18},
        TParseCase{"(a\\\nb)", "str:ab", 6},
        TParseCase{"(a\\\r\nb)", "str:ab", 7},
        TParseCase{"(a\r\nb\rc)", "str:a\\0ab\\0ac", 8},
        TParseCase{"(a\\)", "null", 0},
        TParseCase{"  (open", "null", 2},
        // Hexadecimal strings: white space and junk ignored, odd count padded with 0.
        TParseCase{"<4 1 4 2>", "hex:AB", 9},
        TParseCase{"<7>", "hex:p", 3},
        TParseCase{"<4a4B>", "hex:JK", 6},
        TParseCase{"<41", "hex:A", 3},
        TParseCase{"<>", "hex:", 2},
        // Keywords need a following delimiter, white space or the end.
        TParseCase{"truex", "null", 0},
        TParseCase{"[true]", "[bool:true]", 6},
        TParseCase{"false/", "bool:false", 5},
        TParseCase{"null]", "null", 4},
        TParseCase{"nul", "null", 0},
        // Names: #xx escapes, a "#" without two hex digits stays; "}" is no delimiter.
        TParseCase{"/A#42", "name:AB", 5},
        TParseCase{"/A#4", "name:A#4", 4},
        TParseCase{"/A#4G", "name:A#4G", 5},
        TParseCase{"/A/B", "name:A", 2},
        TParseCase{"/A}", "name:A}", 3},
        TParseCase{"/", "name:", 1},
        TParseCase{"/#00x", "name:\\00x", 5},
        // Numbers.
        TParseCase{".5", "num:0.5", 2},
        TParseCase{"-.5", "num:-0.5", 3},
        TParseCase{"5.", "num:5", 2},
        TParseCase{"1.2.3", "num:1.2", 3},
        // A leading "+" is number syntax too; a lone sign is the number 0.
        TParseCase{"+5", "num:5", 2},
        TParseCase{"+.5", "num:0.5", 3},
        TParseCase{"+12345678", "num:12345678", 9},
        TParseCase{"<</Rotate +90 /W [+1 -2]>>", "{Rotate=num:90;W=[num:1,num:-2]}", 26},
        TParseCase{"+", "num:0", 1},
        TParseCase{"-", "num:0", 1},
        TParseCase{"--5", "num:0", 1},
        TParseCase{"-12345678", "num:-12345678", 9},
        TParseCase{"123456789", "num:123456789", 9},
        TParseCase{"1.1234567899", "num:1.123456789", 12},
        TParseCase{"99999999999999999999", "num:1e+20", 20},
        TParseCase{"007", "num:7", 3},
        // References: "R" needs no delimiter after it; only white space (no comment) between.
        TParseCase{"12 0 R", "ref:12/0", 6},
        TParseCase{"12 0 Rx", "ref:12/0", 6},
        TParseCase{"1 0 obj", "num:1", 1},
        TParseCase{"0.5 0 R", "num:0.5", 3},
        TParseCase{"1 0.5 R", "ref:1/0", 7},
        TParseCase{"1\n0\rR", "ref:1/0", 5},
        TParseCase{"1 %c\n0 R", "num:1", 1},
        TParseCase{"3000000000 0 R", "ref:2147483647/0", 14},
        // White space, comments and bytes that start no object.
        TParseCase{"", "null", 0},
        TParseCase{"   ", "null", 3},
        TParseCase{"% c\n 42", "num:42", 7},
        TParseCase{"% only a comment", "null", 16},
        TParseCase{std::string("\0 7", 3), "num:7", 3},
        TParseCase{"\v1", "null", 0},
        TParseCase{"{", "null", 0},
        TParseCase{")", "null", 0}));
// clang-format on

TEST(ParserTest, ParsesOnlyTheGivenView) {
  TPDFStructure store;
  const ByteString file = "123 (abc)";
  EXPECT_EQ(Describe(store.ParseText(ByteView(file).substr(0, 2))), "num:12");
  EXPECT_EQ(Describe(store.ParseText(ByteView(file).substr(4, 4))), "null");  // "(abc" unbalanced
}

// String tokens of content read without objects give the bytes the parser gives them.
TEST(ParserTest, StringTokenBytesMatchTheParser) {
  const std::string tokens[] = {
      "()",
      "(plain text)",
      "(a (nested) pair)",
      "(escaped \\( and \\) and \\\\)",
      "(octal \\101\\7\\0601 and \\8)",
      "(escapes \\n\\r\\t\\b\\f\\q)",
      "(line\rends\r\nand\\\ncontinued)",
      "(unbalanced (paren)",
      "(",
      "<>",
      "<48 65 6C6c6F>",
      "<4>",
      "<4x8>",
      "<48",
      "<<",
      "<< /A 1 >>",
      "/Name",
  };
  for (const std::string& token : tokens) {
    TPDFStructure store;
    const auto* parsed = PDFCast<TPDFString>(store.ParseText(token));
    const std::optional<ByteString> bytes = StringTokenBytes(token);
    ASSERT_EQ(bytes.has_value(), parsed != nullptr) << token;
    if (parsed != nullptr) {
      EXPECT_EQ(*bytes, parsed->Value()) << token;
    }
  }
  EXPECT_EQ(StringTokenBytes("(\\101B)"), ByteString("AB"));
  EXPECT_EQ(StringTokenBytes("<414>"), ByteString("A@"));
}

TEST(ParserTest, NestingIsBounded) {
  TPDFStructure store;
  // 100000 "[" must not exhaust the stack: a failure gives null and a count of 0.
  size_t consumed = 1;
  TPDFObject* object = store.ParseTextAt(ByteString(100000, '['), consumed);
  EXPECT_EQ(Describe(object), "null");
  EXPECT_EQ(consumed, 0u);
  object = store.ParseTextAt(ByteString(100000, '<'), consumed);
  EXPECT_EQ(Describe(object), "null");

  // The deepest nesting accepted is written and parsed back.
  const ByteString deepest = ByteString(kPDFMaxNesting, '[') + ByteString(kPDFMaxNesting, ']');
  object = store.ParseTextAt(deepest, consumed);
  ASSERT_EQ(object->Kind(), TPDFKind::Array);
  EXPECT_EQ(consumed, deepest.size());
  const ByteString text = object->Text();
  EXPECT_EQ(store.ParseText(text)->Kind(), TPDFKind::Array);

  const ByteString tooDeep = "[" + deepest + "]";
  EXPECT_EQ(Describe(store.ParseText(tooDeep)), "null");
}

TEST(ParserTest, ArrayOfReferencesReservesItsSlots) {
  TPDFStructure store;
  auto* array = PDFCast<TPDFArray>(store.ParseText("[1 0 R 2 0 R 3 0 R 4 0 R]"));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 4);
  EXPECT_EQ(Describe(array->ItemAt(3)), "ref:4/0");
}

TEST(ParserTest, LargeDictionaryKeepsFirstKeyOrderAndLastValue) {
  TPDFStructure store;
  ByteString text = "<<";
  for (int i = 0; i < 2000; ++i) {
    text += "/K" + std::to_string(i % 1000) + " " + std::to_string(i) + " ";
  }
  text += ">>";
  auto* dictionary = PDFCast<TPDFDictionary>(store.ParseText(text));
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->Count(), 1000);
  EXPECT_EQ(dictionary->IndexOf("K7"), 7);
  EXPECT_EQ(dictionary->GetInteger("K7", -1), 1007);
  EXPECT_EQ(dictionary->IndexOf("K1000"), -1);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(WriteTextTest, Leaves) {
  TPDFStructure store;
  EXPECT_EQ(store.NewName(ByteString("A B#C"))->Text(), "/A#20B#23C");
  EXPECT_EQ(store.NewName(ByteString("x\x7f\x80()/<>[]{}%\0", 14))->Text(),
            "/x#7F#80#28#29#2F#3C#3E#5B#5D#7B#7D#25#00");
  EXPECT_EQ(store.NewString("a(b)\\\b\t\n\f\r\x01")->Text(), "(a\\(b\\)\\\\\\b\\t\\n\\f\\r\x01)");
  EXPECT_EQ(store.NewString("AB\xff", TPDFStringMode::Hexadecimal)->Text(), "<4142FF>");
  EXPECT_EQ(store.NewRef(12, 0)->Text(), "12 0 R");
  EXPECT_EQ(store.NewNull()->Text(), "null");
  EXPECT_EQ(store.NewBoolean(false)->Text(), "false");
  EXPECT_EQ(store.NewNumber(612)->Text(), "612");
  EXPECT_EQ(store.NewNumber(0.5)->Text(), "0.5");
  EXPECT_EQ(store.NewNumber(1.0 / 3)->Text(), "0.3333");
  EXPECT_EQ(store.NewNumber(-2.00005)->Text(), "-2");  // 2.00005 is just below the half
  store.SetDecimals(2);
  EXPECT_EQ(store.NewNumber(1.0 / 3)->Text(), "0.33");
  EXPECT_EQ(store.NumberFormat(), "0.00");
}

TEST(WriteTextTest, ArrayBreaksLineAfterEightyBytes) {
  TPDFStructure store;
  std::vector<int32_t> values(40, 10);
  TPDFArray* array = store.NewIntegerArray(values, 39);
  // "[ " + 27 items of "10 " is 83 bytes, the first length above 80.
  std::string expected = "[ ";
  for (int i = 0; i < 27; ++i) {
    expected += "10 ";
  }
  expected += "\n";
  for (int i = 0; i < 13; ++i) {
    expected += "10 ";
  }
  expected += "]";
  EXPECT_EQ(array->Text(), expected);
  EXPECT_EQ(store.NewArray()->Text(), "[ ]");
}

TEST(WriteTextTest, DictionaryLayout) {
  TPDFStructure store;
  TPDFDictionary* one = store.NewDictionary();
  one->PutName("A", store.NewNumber(1));
  TPDFDictionary* two = store.NewDictionary();
  two->PutName("A", store.NewNumber(1));
  two->PutName("B", one);
  TPDFDictionary* empty = store.NewDictionary();

  EXPECT_EQ(one->Text(), "<<\n/A 1\n>>\n");
  EXPECT_EQ(empty->Text(), "<<\n>>\n");
  // A nested dictionary already ends with a line feed: no second one.
  EXPECT_EQ(two->Text(), "<<\n/A 1\n/B <<\n/A 1\n>>\n>>\n");

  store.SetAlwaysBreakLines(false);
  EXPECT_EQ(one->Text(), "<< /A 1 >>\n");
  EXPECT_EQ(empty->Text(), "<< >>\n");
  EXPECT_EQ(two->Text(), "<<\n/A 1\n/B << /A 1 >>\n>>\n");
}

TEST(WriteTextTest, StreamWritesRawBytes) {
  TPDFStructure store;
  TPDFStream* stream = store.NewStream(ByteString("a\0b", 3));
  EXPECT_EQ(stream->Text(), ByteString("<<\n/Length 3\n>>\nstream\na\0b\nendstream", 36));
}

TEST(WriteTextTest, SelfContainingObjectsEndInBoundedTime) {
  TPDFStructure store;
  TPDFArray* array = store.NewArray();
  array->Append(store.NewNumber(1));
  array->Append(array);
  EXPECT_THROW(array->Text(), EParvellError);

  // A dictionary writes a marker in place of the entry that fails and goes on.
  TPDFDictionary* dictionary = store.NewDictionary();
  dictionary->PutName("A", array);
  dictionary->PutName("B", store.NewNumber(2));
  EXPECT_EQ(dictionary->Text(), "<<\n% bug \n/B 2\n>>\n");

  TPDFDictionary* self = store.NewDictionary();
  self->PutName("Self", self);  // refused
  EXPECT_EQ(self->Count(), 0);
  self->Put(store.NewName("Self"), self);
  EXPECT_EQ(self->Text(), "<<\n% bug \n>>\n");

  // Two-step cycle through a stream's dictionary.
  TPDFStream* stream = store.NewStream("x");
  TPDFArray* holder = store.NewArray();
  holder->Append(stream);
  stream->Dictionary().PutName("Loop", holder);
  EXPECT_NE(stream->Text().find("% bug"), ByteString::npos);

  // Shifting and releasing cyclic containers terminate too.
  TPDFArray* withRef = store.NewArray();
  withRef->Append(store.NewRef(5, 0));
  withRef->Append(withRef);
  withRef->ShiftObjectNumbers(1);
  EXPECT_EQ(Describe(withRef->ItemAt(0)), "ref:6/0");
  const int32_t before = store.Count();
  withRef->Release();  // it holds itself, so it stays
  EXPECT_EQ(store.Count(), before);
}

// Text written by the store parses back into the same tree.
TEST(WriteTextTest, RoundTripThroughParser) {
  const char* texts[] = {
      "<</Type/Page/MediaBox[0 0 612 792]/Contents 4 0 R/Name(a\\(b\\)\\\\c\r\n)"
      "/H<00FF10>/N null/T true/F false/K[1 0 R 2 0 R]/Odd#20Name/x#23/D<<>>>>",
      "[-0.5 1.25 -3 [ ] <<>> /A#2F ( ) <> 123456789]",
  };
  for (const char* text : texts) {
    TPDFStructure store;
    TPDFObject* first = store.ParseText(text);
    const ByteString written = first->Text();
    TPDFObject* second = store.ParseText(written);
    EXPECT_EQ(Describe(second), Describe(first)) << written;
  }
}

// ---------------------------------------------------------------------------------------------
// Object operations

// A lookup handler over a map of object number -> text, parsed on demand into the store.
class TLookupFixture {
 public:
  explicit TLookupFixture(std::map<int32_t, ByteString> texts) : texts_(std::move(texts)) {
    store_.SetLookupHandler([this](const TPDFIndRef&, int32_t number, int32_t) -> TPDFObject* {
      ++lookups_;
      const auto found = texts_.find(number);
      return found == texts_.end() ? nullptr : store_.ParseText(found->second);
    });
  }
  TPDFStructure& Store() { return store_; }
  int Lookups() const { return lookups_; }

 private:
  std::map<int32_t, ByteString> texts_;
  TPDFStructure store_;
  int lookups_ = 0;
};

TEST(DictionaryTest, GetResolvesReferencesOnRequest) {
  TLookupFixture fixture({{5, "7"}});
  auto* dictionary = PDFCast<TPDFDictionary>(fixture.Store().ParseText("<</Count 5 0 R>>"));
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(Describe(dictionary->Get("Count", true)), "num:7");
  EXPECT_EQ(Describe(dictionary->Get("Count", false)), "ref:5/0");
  EXPECT_EQ(dictionary->Get("Missing"), nullptr);

  TPDFStructure noHandler;
  auto* orphan = PDFCast<TPDFDictionary>(noHandler.ParseText("<</Count 5 0 R>>"));
  EXPECT_EQ(orphan->Get("Count", true), nullptr);
}

TEST(DictionaryTest, GetIntegerRoundsAndFallsBack) {
  TLookupFixture fixture({{1, "2 0 R"}, {2, "9"}, {3, "4 0 R"}, {4, "3 0 R"}, {6, "(x)"}});
  auto* dictionary = PDFCast<TPDFDictionary>(fixture.Store().ParseText(
      "<</Half 2.5 /Odd 3.5 /Neg -2.5 /Chain 1 0 R /Cycle 3 0 R /Str 6 0 R /Name /X"
      " /Huge 99999999999>>"));
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->GetInteger("Half", 0), 2);
  EXPECT_EQ(dictionary->GetInteger("Odd", 0), 4);
  EXPECT_EQ(dictionary->GetInteger("Neg", 0), -2);
  EXPECT_EQ(dictionary->GetInteger("Chain", 0), 9);
  EXPECT_EQ(dictionary->GetInteger("Str", -1), -1);
  EXPECT_EQ(dictionary->GetInteger("Name", -1), -1);
  EXPECT_EQ(dictionary->GetInteger("Missing", 42), 42);
  EXPECT_EQ(dictionary->GetInteger("Huge", 0), 2147483647);  // saturates
  // A reference cycle ends after a bounded number of lookups.
  const int lookupsBefore = fixture.Lookups();
  EXPECT_EQ(dictionary->GetInteger("Cycle", -7), -7);
  EXPECT_LE(fixture.Lookups() - lookupsBefore, kPDFMaxReferenceChain);
}

TEST(DictionaryTest, PutNameReplacesAndSharesKeys) {
  TPDFStructure store;
  TPDFDictionary* dictionary = store.NewDictionary();
  dictionary->PutName("Type", store.SharedName("Page"));
  dictionary->PutName("Type", store.SharedName("Pages"));
  EXPECT_EQ(dictionary->Count(), 1);
  EXPECT_EQ(dictionary->TypeName(), "Pages");
  dictionary->PutName("Other", store.NewNumber(1));
  EXPECT_EQ(dictionary->IndexOf("Other"), 1);
  EXPECT_EQ(dictionary->IndexOf("other"), -1);  // byte comparison
  EXPECT_EQ(Describe(dictionary->EntryAt(5).value), "none");
  EXPECT_EQ(dictionary->EntryAt(-1).key, nullptr);

  TPDFDictionary* typeIsString = PDFCast<TPDFDictionary>(store.ParseText("<</Type (Page)>>"));
  EXPECT_EQ(typeIsString->TypeName(), "");
}

TEST(DictionaryTest, RemoveDetachClearAndCopy) {
  TPDFStructure store;
  auto* dictionary =
      PDFCast<TPDFDictionary>(store.ParseText("<</A 1 /B [2] /C <</D 3>> /Filter /X>>"));
  ASSERT_NE(dictionary, nullptr);
  const int32_t objects = store.Count();
  dictionary->Remove("B");
  dictionary->Detach("C");
  dictionary->Remove("Filter");
  dictionary->Remove("Missing");
  EXPECT_EQ(Describe(dictionary), "{A=num:1}");
  EXPECT_EQ(store.Count(), objects);  // members stay in the store until it is reset

  auto* source = PDFCast<TPDFDictionary>(store.ParseText("<</X 1 /Y (y)>>"));
  dictionary->CopyFrom(*source);
  EXPECT_EQ(Describe(dictionary), "{X=num:1;Y=str:y}");
  EXPECT_EQ(dictionary->Get("Y"), source->Get("Y"));  // same store: same members

  TPDFStructure other;
  auto* foreign = PDFCast<TPDFDictionary>(other.ParseText("<</Z [1 2] /W /N>>"));
  dictionary->CopyFrom(*foreign);
  EXPECT_EQ(Describe(dictionary), "{Z=[num:1,num:2];W=name:N}");
  EXPECT_EQ(&dictionary->Get("Z")->Owner(), &store);  // copies, not the other store's objects

  dictionary->Clear();
  EXPECT_EQ(dictionary->Count(), 0);
}

TEST(DictionaryTest, IndexedLookupFollowsRenamedKeys) {
  TPDFStructure store;
  TPDFDictionary* dictionary = store.NewDictionary();
  std::vector<TPDFName*> keys;
  for (int i = 0; i < 40; ++i) {
    keys.push_back(store.NewName("K" + std::to_string(i)));
    dictionary->Put(keys.back(), store.NewNumber(i));
  }
  EXPECT_EQ(dictionary->IndexOf("K30"), 30);
  keys[30]->SetValue("Renamed");
  EXPECT_EQ(dictionary->IndexOf("K30"), -1);
  EXPECT_EQ(dictionary->IndexOf("Renamed"), 30);
  keys[31]->SetValue("K5");  // now two entries carry K5: the first one counts
  EXPECT_EQ(dictionary->IndexOf("K5"), 5);
  dictionary->Detach("K5");
  EXPECT_EQ(dictionary->IndexOf("K5"), 30);
  EXPECT_EQ(dictionary->GetInteger("K39", -1), 39);
}

TEST(ArrayTest, Operations) {
  TPDFStructure store;
  TPDFArray* array = store.NewArray();
  array->Reserve(10);
  array->Append(store.NewNumber(1));
  array->Append(store.NewNumber(2));
  array->Append(store.NewNumber(3));
  EXPECT_TRUE(array->AllNumeric());
  array->Delete(1);
  array->Delete(7);
  EXPECT_EQ(Describe(array), "[num:1,num:3]");
  array->ReplaceWithRef(0, store.NewRef(9, 0));
  array->ReplaceWithRef(4, store.NewRef(8, 0));
  EXPECT_EQ(Describe(array), "[ref:9/0,num:3]");
  EXPECT_FALSE(array->AllNumeric());
  EXPECT_EQ(array->ItemAt(2), nullptr);
  EXPECT_EQ(array->ItemAt(-1), nullptr);
  EXPECT_TRUE(array->Refers(array->ItemAt(1)));
  EXPECT_TRUE(store.NewArray()->AllNumeric());
}

TEST(StoreTest, FactoryArrays) {
  TPDFStructure store;
  TPDFObject* items[] = {store.NewNumber(1), store.NewNull(), store.NewBoolean(true)};
  EXPECT_EQ(Describe(store.NewArrayOf(items, 1)), "[num:1,null]");
  EXPECT_EQ(Describe(store.NewArrayOf(items, -1)), "[]");
  EXPECT_EQ(Describe(store.NewArrayOf(items, 9)), "[num:1,null,bool:true]");
  const int32_t integers[] = {4, -5};
  EXPECT_EQ(Describe(store.NewIntegerArray(integers, 1)), "[num:4,num:-5]");
  const double reals[] = {0.25};
  EXPECT_EQ(Describe(store.NewRealArray(reals, 0)), "[num:0.25]");
}

TEST(StoreTest, SharedNames) {
  TPDFStructure store;
  TPDFName* parsed = PDFCast<TPDFName>(store.ParseText("/Length"));
  // The first existing name of a frequent value is reused, even one made by the parser.
  EXPECT_EQ(store.SharedName("Length"), parsed);
  EXPECT_TRUE(parsed->Shared());
  EXPECT_EQ(store.SharedName("Type"), store.SharedName("Type"));
  EXPECT_NE(store.SharedName("Rotate"), store.SharedName("Rotate"));
  EXPECT_TRUE(store.SharedName("Rotate")->Shared());
  EXPECT_EQ(store.FindName("Rotate"), store.FindName("Rotate"));
  EXPECT_EQ(store.FindName("Nothing"), nullptr);

  // An earlier name renamed to a frequent value becomes the first one of that value.
  TPDFStructure renamed;
  TPDFName* early = renamed.NewName("X");
  TPDFName* late = renamed.SharedName("Font");
  EXPECT_NE(early, late);
  early->SetValue("Font");
  EXPECT_EQ(renamed.SharedName("Font"), early);
}

TEST(StoreTest, DiscardFreesOnlyWhatNothingHolds) {
  TPDFStructure store;
  TPDFDictionary* dictionary = store.NewDictionary();
  TPDFNumeric* held = store.NewNumber(1);
  dictionary->PutName("A", held);
  const int32_t count = store.Count();

  store.Discard(held);
  EXPECT_EQ(store.Count(), count);
  EXPECT_EQ(dictionary->Get("A"), held);

  store.Discard(store.SharedName("Type"));  // shared names stay
  EXPECT_EQ(store.Count(), count + 1);

  TPDFNumeric* loose = store.NewNumber(2);
  loose->Release();
  EXPECT_EQ(store.Count(), count + 1);

  TPDFStructure other;
  store.Discard(other.NewNull());  // not ours: ignored
  EXPECT_EQ(other.Count(), 1);

  // Releasing a dictionary frees the dictionary; its members stay until Reset.
  dictionary->Release();
  EXPECT_EQ(store.Count(), count);
  EXPECT_EQ(store.ObjectAt(store.Count() - 1)->Kind(), TPDFKind::Name);

  store.Reset();
  EXPECT_EQ(store.Count(), 0);
  EXPECT_EQ(store.Decimals(), 4);
  EXPECT_TRUE(store.AlwaysBreakLines());
}

TEST(StreamTest, DataLengthAndFilter) {
  TPDFStructure store;
  TPDFStream* stream = store.NewStream("hello");
  EXPECT_EQ(stream->Data(), "hello");
  EXPECT_EQ(stream->Dictionary().GetInteger("Length", -1), 5);
  EXPECT_EQ(stream->Dictionary().Get("Filter"), nullptr);

  stream->SetRawData("xy");
  EXPECT_EQ(stream->Dictionary().Count(), 1);  // /Length updated in place
  EXPECT_EQ(stream->Dictionary().GetInteger("Length", -1), 2);
}

TEST(StreamTest, ReleaseAndSetDictionaryKeepWhatIsHeld) {
  TPDFStructure store;
  const int32_t empty = store.Count();
  TPDFStream* loose = store.NewStream("a");
  loose->Release();
  // The stream and its dictionary are gone; only /Length's name and number are left.
  EXPECT_EQ(store.Count(), empty + 2);

  TPDFStream* held = store.NewStream("b");
  TPDFArray* holder = store.NewArray();
  holder->Append(held);
  const int32_t count = store.Count();
  held->Release();
  EXPECT_EQ(store.Count(), count);
  EXPECT_EQ(held->Dictionary().GetInteger("Length", -1), 1);  // dictionary still alive

  // A stream's own dictionary cannot be discarded from under it.
  store.Discard(&held->Dictionary());
  EXPECT_EQ(store.Count(), count);

  TPDFDictionary* replacement = store.NewDictionary();
  held->SetDictionary(replacement);
  EXPECT_EQ(&held->Dictionary(), replacement);
  EXPECT_EQ(store.Count(), count);  // the old dictionary was freed, the new one added
}

TEST(ObjectTest, IndirectMarksAndShifting) {
  TPDFStructure store;
  TPDFObject* object = store.ParseText("<</K [1 0 R <</P 2 0 R>>] /S 7 0 R /N 3>>");
  EXPECT_FALSE(object->Indirect());
  object->MarkIndirect(12, 1);
  EXPECT_TRUE(object->Indirect());
  EXPECT_EQ(object->ObjectNumber(), 12);
  EXPECT_EQ(object->Generation(), 1);
  object->ShiftObjectNumbers(10);
  EXPECT_EQ(Describe(object), "{K=[ref:11/0,{P=ref:12/0}];S=ref:17/0;N=num:3}");

  TPDFStream* stream = store.NewStream("");
  stream->Dictionary().PutName("R", store.NewRef(1, 0));
  stream->ShiftObjectNumbers(-1);
  EXPECT_EQ(Describe(stream->Dictionary().Get("R", false)), "ref:0/0");
  EXPECT_TRUE(stream->Refers(stream->Dictionary().Get("R", false)));
}

TEST(ObjectTest, HandlersAndHexDecoding) {
  TPDFStructure store;
  TPDFNull* object = store.NewNull();
  EXPECT_FALSE(store.NumberObject(*object));
  store.SetNumberingHandler([](TPDFObject& numbered) { numbered.MarkIndirect(99, 0); });
  EXPECT_TRUE(store.NumberObject(*object));
  EXPECT_EQ(object->ObjectNumber(), 99);
}

}  // namespace
