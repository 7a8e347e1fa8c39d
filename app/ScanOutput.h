// The records of tinctor-scan as text: CSV (RFC 4180, CR LF line ends, a header row) or JSON
// lines (one object per line, the same names as the CSV columns). One document's records are
// formatted together, so that a worker can hand them over as one piece.
#pragma once

#include "Base.h"
#include "ScanJudge.h"

struct TRecordLayout {
  bool jsonLines = false;
  bool documents = false;  // one record per document
  bool coverage = false;
};

// The CSV header row; empty for JSON lines.
ByteString FormatHeader(const TRecordLayout& layout);

// The records of one document: one per page (or one for the document), or the error record.
ByteString FormatRecords(const TDocumentResult& result, const TRecordLayout& layout);

// One CSV field, quoted when it holds a comma, a quote or a line end.
ByteString CsvField(ByteView text);

// A JSON string literal; bytes that are not UTF-8 are taken as Latin-1 characters.
ByteString JsonString(ByteView text);
