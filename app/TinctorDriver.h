// The batch driver of the command-line tool: checks the parameters, finds the documents, drives
// the engine facade document by document and page by page, gathers the CSV text and writes it once
// at the end, and turns every problem into a message and an exit status.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "Base.h"

class TEngine;
class TSampleRegion;

// Exit statuses of the tool. The shell sees status & 0xFF (9002 -> 42 ... 9014 -> 54).
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusUnexpected = 1;
inline constexpr int kStatusTooManyParameters = 9002;
inline constexpr int kStatusNoCsvFile = 9003;
inline constexpr int kStatusWrongTargetPath = 9004;
inline constexpr int kStatusNotNumeric = 9005;
inline constexpr int kStatusHelp = 9006;
inline constexpr int kStatusNoPdfDocuments = 9007;
inline constexpr int kStatusNotProcessed = 9010;
inline constexpr int kStatusUserPassword = 9011;
inline constexpr int kStatusNoPages = 9013;
inline constexpr int kStatusNoPageTree = 9014;

// Everything one run keeps; the classifier reads and extends it.
struct TRunState {
  ByteString documentPath;      // long form; in folder mode it ends with "/"
  ByteString modeLetter = "S";  // "S" or "E", compared case-insensitively
  ByteString csvFileName;
  int32_t sampleSize = 128;  // N
  std::vector<ByteString> documentList;
  ByteString currentListEntry;  // folder mode only
  ByteString csvText;
  ByteString firstPageHeight;
  ByteString firstPageWidth;
  int32_t colourPages = 0;
  int32_t greyPages = 0;
  std::unique_ptr<TEngine> engine;
  // The sample rows that found the last coloured page of the document coloured (null: none):
  // the next page draws them first.
  std::shared_ptr<const TSampleRegion> colourRows;
  int32_t rowMisses = 0;  // pages of the document where such rows found no colour

  TRunState();
  ~TRunState();
  bool SummaryMode() const;
  bool PageMode() const;
  // The name written in CSV lines and messages: the list entry in folder mode, else the path.
  const ByteString& DocumentName() const;
};

// Runs the tool with the parameters after the program name. Messages go to `messages` (the
// message window), the console line to `console`. Returns the full status (0, 1 or 9002..9014).
int RunTinctor(const std::vector<ByteString>& parameters, std::ostream& console,
               std::ostream& messages);

// The help text and the error message exactly as the window shows them (CR LF line ends).
ByteString HelpText();
ByteString ErrorMessage(ByteView detail);

// The console line written at exit for statuses 9002..9014: 29 characters, a NUL byte, CR LF.
ByteString ConsoleLine(int status);
