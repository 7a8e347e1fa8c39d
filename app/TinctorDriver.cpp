#include "TinctorDriver.h"

#include <algorithm>
#include <ostream>

#include "Engine.h"
#include "PageVerdict.h"
#include "TinctorClassifier.h"
#include "TinctorPlatform.h"

namespace {

// The fixed value shown in the console line's last eight characters.
constexpr char kConsoleLineValue[] = "0040A7C2";

constexpr const char* kHelpLines[] = {
    " ",
    " Tinctor - Determines the coloured pdf-pages from the commandline! ",
    " ",
    " Syntax 1: tinctor /path/file.pdf S /path/file.csv ",
    " Syntax 2: tinctor /path/file.pdf E /path/file.csv ",
    " Syntax 3: tinctor /path/file.pdf E /path/file.csv 128",
    " Syntax 4: tinctor /path/ S /path/file.csv ",
    " Syntax 5: tinctor /path/ E /path/file.csv ",
    " Syntax 6: tinctor /path/ E /path/file.csv 64",
    " ",
    " Option S means only the total number of all coloured and non-coloured pages ",
    " ...so you will get one csv-line for each pdf-document ",
    " Option E means the properties from each page of a pdf-document ",
    " ...so you will get one csv-line for each page of the analyzed pdf-document ",
    " There is an optional last numeric parameter at the end. Without it 128 will ",
    " be used automatically. If you want to change it, try values from 32, 64, 128, ",
    " 192 up to 256 (means less performance). ",
    " You can use a single pdf or a complete path to analyze all pdf-documents. ",
    " ",
    " The content of the resulting csv-file look like this (Option S): ",
    " drive/path/filename ; pagecount ; first pageheight ; first pagewidth ; color-pages ; "
    "bw/gray-pages",
    " The content of the resulting csv-file using option E: ",
    " drive/path/filename ; pagenumber ; pageheight ; pagewidth ; color or bw/gray",
    " ",
    " ",
    " ",
    " ",
};

bool ContainsText(ByteView text, ByteView part) {
  return text.find(part) != ByteView::npos;
}

// The folder part of a file name: everything up to and including the last "/".
ByteString FolderPart(const ByteString& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == ByteString::npos ? ByteString() : fileName.substr(0, slash + 1);
}

// Decimal digits to a 32-bit value; values beyond the 32-bit range saturate (such an N is far too
// large for a sample bitmap and ends the run when the first page is sampled).
int32_t ParseSampleSize(const ByteString& digits) {
  int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) {
      return INT32_MAX;
    }
  }
  return static_cast<int32_t>(value);
}

class TDriver {
 public:
  TDriver(std::ostream& console, std::ostream& messages) : console_(console), messages_(messages) {}

  int Run(const std::vector<ByteString>& parameters) {
    int status = CheckParameters(parameters);
    if (status == kStatusOk) {
      status = Process();
    }
    if (status != kStatusOk && status != kStatusUnexpected) {
      console_ << ConsoleLine(status);
      console_.flush();
    }
    return status;
  }

 private:
  void Fail(ByteView detail) { messages_ << ErrorMessage(detail) << std::flush; }

  ByteString DocumentFailure(ByteView reason) const {
    return "The pdf-document " + state_.DocumentName() + ByteString(reason);
  }

  // Every parameter check, in a fixed order, before anything is created: the first that fails
  // decides the status. Returns kStatusOk when all passed.
  int CheckParameters(const std::vector<ByteString>& parameters) {
    if (parameters.size() < 3) {
      messages_ << HelpText() << std::flush;
      return kStatusHelp;
    }
    if (parameters.size() > 4) {
      Fail("There are too much parameters!");
      return kStatusTooManyParameters;
    }
    if (!Trimmed(parameters[0]).empty()) {
      state_.documentPath = LongPathName(parameters[0]);
      // Nothing of that name exists: keep the name as given, so that a missing document is
      // reported by name (status 9010) and a missing folder finds no documents (status 9007).
      if (state_.documentPath.empty()) {
        state_.documentPath = Trimmed(parameters[0]);
      }
    }
    if (!ContainsText(UpperCase(state_.documentPath), ".PDF") &&
        (state_.documentPath.empty() || state_.documentPath.back() != '/')) {
      state_.documentPath.push_back('/');
    }
    if (!Trimmed(parameters[1]).empty()) {
      state_.modeLetter = Trimmed(parameters[1]);
      const ByteString upper = UpperCase(state_.modeLetter);
      if (upper != "S" && upper != "E") {
        state_.modeLetter = "S";
      }
    }
    if (!Trimmed(parameters[2]).empty()) {
      state_.csvFileName = Trimmed(parameters[2]);
    }
    if (!ContainsText(UpperCase(state_.csvFileName), ".CSV")) {
      Fail("The target file is no csv-file!");
      return kStatusNoCsvFile;
    }
    const ByteString csvFolder = FolderPart(state_.csvFileName);
    if (csvFolder.empty() || !DirectoryExists(LongPathName(csvFolder))) {
      Fail("The target path is wrong!");
      return kStatusWrongTargetPath;
    }
    if (parameters.size() == 4 && !Trimmed(parameters[3]).empty()) {
      const ByteString digits = Trimmed(parameters[3]);
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        Fail("The fourth parameter should be numeric!");
        return kStatusNotNumeric;
      }
      state_.sampleSize = ParseSampleSize(digits);
    }
    if (!ContainsText(UpperCase(state_.documentPath), ".PDF")) {
      for (const ByteString& name : FindPdfFileNames(state_.documentPath)) {
        AddToDocumentList(state_.documentPath + name);
      }
      if (state_.documentList.empty()) {
        Fail("The path contains no pdf-documents!");
        return kStatusNoPdfDocuments;
      }
    }
    return kStatusOk;
  }

  // Case-insensitive order, byte order breaking ties; an entry equal to one present is ignored.
  void AddToDocumentList(const ByteString& path) {
    auto& list = state_.documentList;
    const auto before = [](const ByteString& a, const ByteString& b) {
      const int order = CompareNoCase(a, b);
      return order != 0 ? order < 0 : a < b;
    };
    const auto at = std::lower_bound(list.begin(), list.end(), path, before);
    if (at == list.end() || *at != path) {
      list.insert(at, path);
    }
  }

  // The documents one by one, under a guard that always frees the engine and writes the CSV
  // file, also after a failure.
  int Process() {
    int status = kStatusOk;
    ByteString failure;
    try {
      state_.engine = std::make_unique<TEngine>();
      if (state_.documentList.empty()) {
        status = ProcessDocument(state_.documentPath);
      } else {
        for (const ByteString& entry : state_.documentList) {
          state_.currentListEntry = entry;
          status = ProcessDocument(entry);
          if (status != kStatusOk) {
            break;
          }
        }
      }
    } catch (const std::exception& error) {
      status = kStatusUnexpected;
      failure = error.what();
    }
    try {
      state_.engine.reset();
      state_.documentList.clear();
      WriteWholeFile(state_.csvFileName, state_.csvText + "\r\n");
    } catch (const std::exception& error) {
      if (status != kStatusUnexpected) {
        failure = error.what();
      }
      status = kStatusUnexpected;
    }
    if (status == kStatusUnexpected) {
      messages_ << "tinctor: unexpected failure: " << failure << '\n' << std::flush;
    }
    return status;
  }

  int ProcessDocument(const ByteString& name) {
    TEngine& engine = *state_.engine;
    state_.firstPageHeight.clear();
    state_.firstPageWidth.clear();
    switch (OpenForVerdict(engine, name)) {
      case TDocumentProblem::None:
        break;
      case TDocumentProblem::NeedsPassword:
        Fail(DocumentFailure(" was protected by a user password - no processing!"));
        return kStatusUserPassword;
      case TDocumentProblem::NoPageTree:
        Fail(DocumentFailure(" contains dictionary problems - no processing!"));
        return kStatusNoPageTree;
      case TDocumentProblem::NoPages:
        Fail(DocumentFailure(" contains structure problems - no processing!"));
        return kStatusNoPages;
      case TDocumentProblem::Unreadable:
        Fail(DocumentFailure(" was not able to be processed!"));
        return kStatusNotProcessed;
    }
    state_.firstPageHeight = std::to_string(RoundHalfEven(engine.CurrentPageHeight()));
    state_.firstPageWidth = std::to_string(RoundHalfEven(engine.CurrentPageWidth()));
    state_.colourPages = 0;
    state_.greyPages = 0;
    state_.colourRows.reset();
    state_.rowMisses = 0;
    const int32_t pages = engine.CountPages();
    // A page tree may claim far more pages than it holds (a /Count of 2^31 - 1 over one page):
    // classifying stops at the first page that cannot be found, so such a claim cannot keep the
    // run busy for days. The page count field still reports the tree's /Count.
    for (int32_t page = 1; page <= pages; ++page) {
      if (!ClassifyPage(state_, page)) {
        break;
      }
    }
    if (state_.SummaryMode()) {
      state_.csvText += state_.DocumentName() + ";" + std::to_string(pages) + ";" +
                        state_.firstPageHeight + ";" + state_.firstPageWidth + ";" +
                        std::to_string(state_.colourPages) + ";" +
                        std::to_string(state_.greyPages) + "\r\n";
    }
    return kStatusOk;
  }

  std::ostream& console_;
  std::ostream& messages_;
  TRunState state_;
};

}  // namespace

TRunState::TRunState() = default;
TRunState::~TRunState() = default;

bool TRunState::SummaryMode() const {
  return UpperCase(modeLetter) != "E";
}

bool TRunState::PageMode() const {
  return UpperCase(modeLetter) == "E";
}

const ByteString& TRunState::DocumentName() const {
  return currentListEntry.empty() ? documentPath : currentListEntry;
}

ByteString HelpText() {
  ByteString text;
  const size_t count = std::size(kHelpLines);
  for (size_t i = 0; i < count; ++i) {
    text += kHelpLines[i];
    if (i + 1 < count) {
      text += "\r\n";
    }
  }
  return text;
}

ByteString ErrorMessage(ByteView detail) {
  return " \r\n"
         " Tinctor - Determines the coloured pdf-pages from the commandline! \r\n"
         " \r\n"
         " Error: " +
         ByteString(detail) +
         " \r\n"
         " \r\n"
         " Call Tinctor without parameters to get the help screen ... \r\n"
         " \r\n";
}

ByteString ConsoleLine(int status) {
  ByteString line = "Runtime error     at 00000000";
  const ByteString digits = std::to_string(status % 10000);
  line.replace(13, 4, ByteString(4 - digits.size(), '0') + digits);
  line.replace(21, 8, kConsoleLineValue);
  line.push_back('\0');
  line += "\r\n";
  return line;
}

int RunTinctor(const std::vector<ByteString>& parameters, std::ostream& console,
               std::ostream& messages) {
  TDriver driver(console, messages);
  return driver.Run(parameters);
}
