// The repair scan of a damaged file: one pass over the whole file that finds every "N G obj"
// header (the last definition of a number wins), every trailer dictionary and every
// cross-reference stream, and notes the object streams, catalogs and page tree roots met on the
// way. The document rebuilds its object table from it when the cross-references cannot be read,
// and looks an object up in it when the object's entry does not lead to its header.
//
// The scan borrows the file's bytes only while it runs and keeps offsets, never copies of object
// text. Its time is linear in the file size: every search resumes where the last one stopped.
// Stream data whose /Length ends at "endstream" is skipped; headers inside other stream data
// define only numbers that no other header defines. It never throws.
#pragma once

#include <cstdint>
#include <vector>

#include "Base.h"

class TPDFRepairScan {
 public:
  // One object found by its header: where its text starts (at the object number) and how many
  // bytes run to the next header or trailer found, or to the end of the file.
  struct TObject {
    int32_t number = 0;
    int32_t generation = 0;
    int64_t offset = 0;
    int64_t length = 0;
  };
  // A dictionary that may serve as trailer: the text after "trailer", or the text after the
  // "obj" of a cross-reference stream, up to the next header or trailer.
  struct TTrailer {
    int64_t offset = 0;
    int64_t length = 0;
  };

  // Scans `file`; object numbers above maxObjectNumber are ignored.
  TPDFRepairScan(ByteView file, int32_t maxObjectNumber);

  // The last definition of each object number (outside uncertain stream data when there is one),
  // in ascending order of numbers.
  const std::vector<TObject>& Objects() const { return objects_; }
  // The last definition of that number, or nullptr.
  const TObject* Find(int32_t number) const;
  // Trailer dictionaries and cross-reference stream dictionaries in file order.
  const std::vector<TTrailer>& Trailers() const { return trailers_; }
  // Numbers of objects whose dictionary says /Type /ObjStm, /Type /Catalog, or /Type /Pages
  // without /Parent, each in file order (a number may repeat when it was defined again).
  const std::vector<int32_t>& ObjectStreams() const { return objectStreams_; }
  const std::vector<int32_t>& Catalogs() const { return catalogs_; }
  const std::vector<int32_t>& PageTreeRoots() const { return pageTreeRoots_; }
  // Numbers of objects whose dictionary says /Type /Page, in file order.
  const std::vector<int32_t>& Pages() const { return pages_; }

 private:
  std::vector<TObject> objects_;
  std::vector<TTrailer> trailers_;
  std::vector<int32_t> objectStreams_;
  std::vector<int32_t> catalogs_;
  std::vector<int32_t> pageTreeRoots_;
  std::vector<int32_t> pages_;
};
