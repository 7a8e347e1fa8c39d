// Tests of the string lists, byte streams and the paged integer set.
#include "objects/ParvellExtra.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace {

std::vector<std::string> Lines(const TParvellStringList& list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.Count(); ++i) {
    lines.push_back(list.Strings(i));
  }
  return lines;
}

TEST(StringListTest, UnsortedKeepsOrderAndFindsIgnoringCase) {
  TParvellStringList list;
  int anObject = 0;
  EXPECT_EQ(list.Add("Beta"), 0);
  EXPECT_EQ(list.Add("alpha", &anObject), 1);
  EXPECT_EQ(list.Add("beta"), 2);  // duplicates are kept in an unsorted list
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Beta", "alpha", "beta"}));
  EXPECT_EQ(list.IndexOf("BETA"), 0);
  EXPECT_EQ(list.IndexOf("ALPHA"), 1);
  EXPECT_EQ(list.ObjectAs<int>(1), &anObject);
  EXPECT_EQ(list.Objects(7), nullptr);
  EXPECT_EQ(list.Strings(-1), "");

  TParvellCaseSensitiveStringList exact;
  exact.Add("Beta");
  EXPECT_EQ(exact.IndexOf("beta"), -1);
  EXPECT_EQ(exact.IndexOf("Beta"), 0);
}

TEST(StringListTest, SortedInsertsInOrderAndIgnoresDuplicates) {
  TParvellCaseSensitiveStringList list;
  list.Add("b");
  list.Add("C");
  list.Add("a");
  list.SetSorted(true);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"C", "a", "b"}));  // byte order
  EXPECT_EQ(list.Add("B"), 0);
  EXPECT_EQ(list.Add("a"), 2);  // duplicate: the existing entry's index, nothing added
  EXPECT_EQ(list.Count(), 4);
  int32_t index = -1;
  EXPECT_FALSE(list.Find("Z", index));
  EXPECT_EQ(index, 2);  // insertion place between "C" and "a"
  EXPECT_TRUE(list.Find("b", index));
  EXPECT_EQ(index, 3);

  list.SetAcceptDuplicates(true);
  EXPECT_EQ(list.Add("a"), 3);  // after its equal
  EXPECT_EQ(list.Count(), 5);

  TParvellStringList folded;
  folded.SetSorted(true);
  folded.Add("b");
  folded.Add("A");
  folded.Add("a");  // equal to "A" ignoring case
  EXPECT_EQ(Lines(folded), (std::vector<std::string>{"A", "b"}));
}

TEST(StringListTest, SortIsStable) {
  TParvellStringList list;
  list.Add("b", nullptr);
  list.SetAcceptDuplicates(true);
  int first = 1;
  int second = 2;
  list.Add("A", &first);
  list.Add("a", &second);
  list.Sort();
  EXPECT_EQ(list.ObjectAs<int>(0), &first);
  EXPECT_EQ(list.ObjectAs<int>(1), &second);
  EXPECT_EQ(list.Strings(2), "b");
}

TEST(StringListTest, LineSplittingAndJoining) {
  TParvellStringList list;
  list.SetText("a\r\nb\nc\rd\r\n");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "c", "d"}));
  list.SetText("x\n\ny");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"x", "", "y"}));
  EXPECT_EQ(list.Text(), "x\r\n\r\ny\r\n");
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}

struct TCounted {
  explicit TCounted(int& count) : count_(count) {}
  ~TCounted() { ++count_; }
  int& count_;
};

TEST(StringListTest, OwnedObjectsAreFreedWithTheirEntries) {
  int freed = 0;
  {
    TParvellCaseSensitiveStringList list;
    list.SetSorted(true);
    list.AddOwned("one", std::make_unique<TCounted>(freed));
    list.AddOwned("two", std::make_unique<TCounted>(freed));
    list.AddOwned("three", std::make_unique<TCounted>(freed));
    list.AddOwned("one", std::make_unique<TCounted>(freed));  // duplicate: freed at once
    EXPECT_EQ(freed, 1);
    list.Delete(list.IndexOf("two"));
    EXPECT_EQ(freed, 2);
    list.SetObject(list.IndexOf("three"), nullptr);
    EXPECT_EQ(freed, 3);
    list.SetValue(0, 12);
    EXPECT_EQ(list.Values(0), 12);
  }
  EXPECT_EQ(freed, 4);  // "one" with the list
}

TEST(MemoryStreamTest, ReadWriteSeek) {
  TParvellMemoryStream stream;
  stream.WriteBytes("hello");
  EXPECT_EQ(stream.Position(), 5);
  stream.SetPosition(1);
  stream.WriteBytes("EL");
  EXPECT_EQ(stream.Data(), "hELlo");
  stream.Seek(-2, TParvellSeekOrigin::End);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "lo");
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
  stream.Seek(-100, TParvellSeekOrigin::Current);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.ReadAll(), "hELlo");

  stream.SetPosition(7);  // past the end: the gap is filled with zeros
  stream.WriteBytes("!");
  EXPECT_EQ(stream.Data(), std::string("hELlo\0\0!", 8));
  EXPECT_EQ(stream.TakeData().size(), 8u);
  EXPECT_EQ(stream.Size(), 0);
}

TEST(FileStreamTest, ReadsWhatWasWritten) {
  TTempFolder folder;
  const std::string name = folder.Path() + "data.bin";
  const ByteString bytes("%PDF-1.4\0\xff tail", 15);
  {
    TParvellWideFileStream out(name, TParvellFileMode::Create);
    out.WriteBytes(bytes);
  }
  TParvellWideFileStream in(name, TParvellFileMode::OpenRead);
  EXPECT_EQ(in.Size(), 15);
  EXPECT_EQ(in.ReadAll(), bytes);
  in.SetPosition(9);
  char buffer[16];
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(in.Seek(-3, TParvellSeekOrigin::End), 12);
}

TEST(FileStreamTest, MissingFileOrFolderThrows) {
  TTempFolder folder;
  EXPECT_THROW(TParvellWideFileStream(folder.Path() + "missing.pdf", TParvellFileMode::OpenRead),
               EParvellError);
  EXPECT_THROW(TParvellWideFileStream(folder.Path(), TParvellFileMode::OpenRead), EParvellError);
  EXPECT_THROW(TParvellWideFileStream(ByteString("a\0b", 3), TParvellFileMode::OpenRead),
               EParvellError);
}

TEST(IntegerSetTest, AddAnswersWhetherNew) {
  TVrkSortedUniqueIntegerList set;
  EXPECT_TRUE(set.Add(0));
  EXPECT_FALSE(set.Add(0));
  EXPECT_TRUE(set.Add(65535));
  EXPECT_TRUE(set.Add(65536));  // first number of the second page
  EXPECT_FALSE(set.Add(65536));
  EXPECT_TRUE(set.Add(2147483647));
  EXPECT_FALSE(set.Add(2147483647));
  EXPECT_FALSE(set.Add(-1));  // never a member
  EXPECT_FALSE(set.Contains(-1));
  EXPECT_TRUE(set.Contains(65535));
  EXPECT_FALSE(set.Contains(65537));
  set.Clear();
  EXPECT_FALSE(set.Contains(0));
  EXPECT_TRUE(set.Add(0));
}

}  // namespace
