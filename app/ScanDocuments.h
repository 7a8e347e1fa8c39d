// The document list of tinctor-scan: the PDF files named on the command line or on standard input,
// folders searched recursively, sorted and without repeats, and the stable split of that list
// into shards for runs on several machines.
#pragma once

#include <iosfwd>
#include <vector>

#include "Base.h"

// The documents below `paths`: a path that names a folder contributes every regular file below it
// whose name ends in ".pdf" (any case; links to files followed, links to folders not); any other
// path is taken as a document as it is (a missing one fails when it is processed). "-" reads
// further paths from `standardInput`, one per line (once; empty lines skipped). Sorted by bytes,
// repeats dropped.
std::vector<ByteString> FindScanDocuments(const std::vector<ByteString>& paths,
                                          std::istream& standardInput);

// A 64-bit FNV-1a hash of the path's bytes: the same on every machine and in every run.
uint64_t StablePathHash(ByteView path);

// True when the path belongs to part `index` (from 1) of `count` parts.
bool InShard(ByteView path, int32_t index, int32_t count);
