#include "ScanOutput.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// A share with five decimals, as ink coverage reports are usually written.
ByteString Share(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", value);
  return text;
}

ByteString Hex2(uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[value >> 4 & 0xF], kDigits[value & 0xF]};
}

// Length of the UTF-8 sequence at `i`, or 0 when the bytes there are not one.
size_t Utf8Length(ByteView text, size_t i) {
  const auto lead = static_cast<uint8_t>(text[i]);
  const size_t length = lead < 0x80                         ? 1
                        : (lead >> 5) == 6 && lead >= 0xC2  ? 2
                        : (lead >> 4) == 14                 ? 3
                        : (lead >> 3) == 30 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || i + length > text.size()) {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// A record as named fields, each already written as JSON (numbers, strings, null) and as CSV.
struct TField {
  const char* name;
  ByteString csv;
  ByteString json;
};

TField Text(const char* name, ByteView text) {
  return {name, CsvField(text), JsonString(text)};
}

TField Number(const char* name, int64_t value) {
  const ByteString text = std::to_string(value);
  return {name, text, text};
}

TField Missing(const char* name) {
  return {name, "", "null"};
}

ByteString Line(const std::vector<TField>& fields, bool jsonLines) {
  ByteString line;
  if (jsonLines) {
    line = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
      line += (i == 0 ? "\"" : ",\"") + ByteString(fields[i].name) + "\":" + fields[i].json;
    }
    return line + "}\n";
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    line += (i == 0 ? "" : ",") + fields[i].csv;
  }
  return line + "\r\n";
}

void AddCoverage(std::vector<TField>& fields, const TRecordLayout& layout,
                 const TInkCoverage* coverage) {
  if (!layout.coverage) {
    return;
  }
  const std::pair<const char*, double> shares[] = {
      {"cyan", coverage ? coverage->cyan : 0},
      {"magenta", coverage ? coverage->magenta : 0},
      {"yellow", coverage ? coverage->yellow : 0},
      {"black", coverage ? coverage->black : 0},
  };
  for (const auto& [name, value] : shares) {
    if (coverage == nullptr) {
      fields.push_back(Missing(name));
    } else {
      const ByteString text = Share(value);
      fields.push_back({name, text, text});
    }
  }
}

std::vector<TField> PageFields(const TDocumentResult& result, const TPageRecord& page,
                               const TRecordLayout& layout) {
  const TSampleVerdict& verdict = page.verdict;
  std::vector<TField> fields = {
      Text("path", result.path),
      Number("page", page.page),
      Number("width", page.width),
      Number("height", page.height),
      Text("verdict", verdict.coloured ? "color" : "gray"),
      Number("coloured_samples", verdict.colouredSamples),
  };
  if (verdict.coloured) {
    const uint32_t red = verdict.firstPixel & 0xFF;
    const uint32_t green = verdict.firstPixel >> 8 & 0xFF;
    const uint32_t blue = verdict.firstPixel >> 16 & 0xFF;
    const ByteString x = std::to_string(verdict.firstX);
    const ByteString y = std::to_string(verdict.firstY);
    fields.push_back({"first_coloured", x + " " + y + " #" + Hex2(red) + Hex2(green) + Hex2(blue),
                      "{\"x\":" + x + ",\"y\":" + y + ",\"rgb\":[" + std::to_string(red) + "," +
                          std::to_string(green) + "," + std::to_string(blue) + "]}"});
  } else {
    fields.push_back(Missing("first_coloured"));
  }
  fields.push_back(Missing("error"));
  fields.push_back(Missing("message"));
  AddCoverage(fields, layout, page.coverage ? &*page.coverage : nullptr);
  return fields;
}

std::vector<TField> DocumentFields(const TDocumentResult& result, const TRecordLayout& layout) {
  int64_t colourPages = 0;
  TInkCoverage mean;
  for (const TPageRecord& page : result.pages) {
    colourPages += page.verdict.coloured ? 1 : 0;
    if (page.coverage) {
      mean.cyan += page.coverage->cyan;
      mean.magenta += page.coverage->magenta;
      mean.yellow += page.coverage->yellow;
      mean.black += page.coverage->black;
    }
  }
  const auto count = static_cast<int64_t>(result.pages.size());
  if (count > 0) {
    mean.cyan /= static_cast<double>(count);
    mean.magenta /= static_cast<double>(count);
    mean.yellow /= static_cast<double>(count);
    mean.black /= static_cast<double>(count);
  }
  std::vector<TField> fields = {Text("path", result.path), Number("pages", count)};
  if (count > 0) {
    fields.push_back(Number("width", result.pages.front().width));
    fields.push_back(Number("height", result.pages.front().height));
  } else {
    fields.push_back(Missing("width"));
    fields.push_back(Missing("height"));
  }
  fields.push_back(Text("verdict", colourPages > 0 ? "color" : "gray"));
  fields.push_back(Number("color_pages", colourPages));
  fields.push_back(Number("gray_pages", count - colourPages));
  fields.push_back(Missing("error"));
  fields.push_back(Missing("message"));
  AddCoverage(fields, layout, &mean);
  return fields;
}

// The record of a document that failed: its path, the error word and the message.
std::vector<TField> ErrorFields(const TDocumentResult& result, const TRecordLayout& layout) {
  std::vector<TField> fields = {Text("path", result.path)};
  const char* const middle[] = {"page",          "width", "height", "verdict", "coloured_samples",
                                "first_coloured"};
  const char* const documentMiddle[] = {"pages",   "width",       "height",
                                        "verdict", "color_pages", "gray_pages"};
  for (const char* name : layout.documents ? documentMiddle : middle) {
    fields.push_back(Missing(name));
  }
  fields.push_back(Text("error", ScanErrorName(result.error)));
  fields.push_back(Text("message", result.message));
  AddCoverage(fields, layout, nullptr);
  return fields;
}

}  // namespace

ByteString CsvField(ByteView text) {
  if (text.find_first_of(",\"\r\n") == ByteView::npos) {
    return ByteString(text);
  }
  ByteString field = "\"";
  for (const char c : text) {
    field += c;
    if (c == '"') {
      field += '"';
    }
  }
  return field + "\"";
}

ByteString JsonString(ByteView text) {
  ByteString json = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      json += "\\u00" + Hex2(byte);
      ++i;
    } else if (const size_t length = Utf8Length(text, i); length != 0) {
      json.append(text.substr(i, length));
      i += length;
    } else {
      json += "\\u00" + Hex2(byte);
      ++i;
    }
  }
  return json + "\"";
}

ByteString FormatHeader(const TRecordLayout& layout) {
  if (layout.jsonLines) {
    return {};
  }
  TDocumentResult empty;
  empty.error = TScanError::Unreadable;
  ByteString header;
  for (const TField& field : ErrorFields(empty, layout)) {
    header += (header.empty() ? "" : ",") + ByteString(field.name);
  }
  return header + "\r\n";
}

ByteString FormatRecords(const TDocumentResult& result, const TRecordLayout& layout) {
  if (result.error != TScanError::None) {
    return Line(ErrorFields(result, layout), layout.jsonLines);
  }
  if (layout.documents) {
    return Line(DocumentFields(result, layout), layout.jsonLines);
  }
  ByteString text;
  for (const TPageRecord& page : result.pages) {
    text += Line(PageFields(result, page, layout), layout.jsonLines);
  }
  return text;
}
