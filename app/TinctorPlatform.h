// The few operating-system services the command-line driver needs: long path names, folder tests,
// the PDF folder search, the message window (standard error here) and whole-file writes.
#pragma once

#include <vector>

#include "Base.h"

// The absolute, canonical form of a path (realpath); empty when nothing of that name exists.
ByteString LongPathName(const ByteString& path);

// True when the path names an existing folder (symbolic links followed).
bool DirectoryExists(const ByteString& path);

// The names (not paths) of the regular files directly inside a folder whose names end in ".pdf",
// compared without regard to case; hidden files included, symbolic links followed, not recursive.
std::vector<ByteString> FindPdfFileNames(const ByteString& folder);

// Writes the whole text to the file, creating or truncating it. Throws EParvellError on failure.
void WriteWholeFile(const ByteString& path, ByteView text);

// Case-insensitive (ASCII) byte comparison used for the document list: <0, 0 or >0.
int CompareNoCase(ByteView a, ByteView b);

// ASCII upper-case copy.
ByteString UpperCase(ByteView text);

// Text with leading and trailing blanks and control characters removed.
ByteString Trimmed(ByteView text);
