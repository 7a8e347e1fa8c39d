// One PDF document in memory: the file's bytes, the cross-reference entries read from them, one
// TPDFIndObj per object with the byte range of its text, the object store that owns every parsed
// object, the trailer, the page tree and the security handler.
//
// Loading reads the whole file once and parses objects only when a reference to them is resolved
// (the document is its store's lookup handler); object texts are handed to the parser as views of
// the file bytes. Object streams are decoded once and cached. A load repairs leading junk, a first
// table entry numbered one too high and wrong stream lengths. When the cross-references cannot be
// read or lead to no page tree, the object table is rebuilt from a scan of the whole file; an
// object whose entry points at the wrong place is looked up in that scan. ReadDocument catches
// every failure of a load and reports false.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base.h"
#include "document/IntegerSet.h"
#include "document/SecurityHandler.h"
#include "objects/Objects.h"

class TPDFDocument;
class TPDFPageTree;
class TPDFRepairScan;
class TPDFSecurityHandler;

// The cache of one decoded object stream: its data, the pair array (object number, offset) parsed
// from its first /First bytes, /First and /N. Owned by the document; the stream points at it.
class TPDFObjectStream {
 public:
  ByteString decodedData;
  TPDFArray* pairs = nullptr;  // owned by the document's store
  int32_t first = 0;
  int32_t count = 0;
};

// One indirect object of a document: where its text lies (byte offset and length in the file, or
// its place in an object stream) and, once loaded, the parsed object. Owned by its document.
class TPDFIndObj {
 public:
  TPDFIndObj(TPDFDocument& document, int32_t objectNumber, int32_t generation)
      : document_(&document), objectNumber_(objectNumber), generation_(generation) {}

  TPDFDocument& Document() const { return *document_; }
  int32_t ObjectNumber() const { return objectNumber_; }
  int32_t Generation() const { return generation_; }
  // The object, parsed on first use; nullptr only while it cannot be loaded (nested too deep).
  TPDFObject* Object();
  bool Loaded() const { return loaded_; }
  // The object without loading it (nullptr when not loaded).
  TPDFObject* LoadedObject() const { return object_; }
  int64_t Offset() const { return offset_; }
  int64_t Length() const { return length_; }
  bool Decrypted() const { return decrypted_; }
  bool Compressed() const { return compressed_; }
  int32_t ObjectStreamNumber() const { return objectStreamNumber_; }
  int32_t ObjectStreamIndex() const { return objectStreamIndex_; }

 private:
  friend class TPDFDocument;
  TPDFDocument* document_;
  int32_t objectNumber_;
  int32_t generation_;
  bool loaded_ = false;
  TPDFObject* object_ = nullptr;
  int64_t offset_ = 0;
  int64_t length_ = 0;
  bool decrypted_ = false;
  bool compressed_ = false;
  int32_t objectStreamNumber_ = 0;
  int32_t objectStreamIndex_ = 0;
};

class TPDFDocument {
 public:
  // Object numbers above this are ignored when reading cross-references (ISO 32000-1, Annex C:
  // 8,388,607 indirect objects); it bounds the memory absurd numbers can claim.
  static constexpr int32_t kMaxObjectNumber = 8388607;
  // Deepest nesting of object loads (a stream whose /Length is in an object stream whose /Length
  // is another object ...); a deeper load answers nullptr and stays unloaded.
  static constexpr int kMaxLoadDepth = 64;

  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Loads the document from the file's bytes. True when the document was loaded; on false the
  // document is empty and NoPageTree() tells whether the catalog lacked its page tree. Never
  // throws.
  bool ReadDocument(ByteString fileBytes);
  // Loads the document from the file bytes held through its cross-references. May throw
  // EParvellError.
  bool ParseDocument();
  // Back to the empty state (the no-page-tree flag stays).
  void ResetDocument();
  // A new document of one empty 612 by 792 point page.
  void BuildBlankDocument();

  // The object of that number, parsed on first use, or nullptr. Installed as the store's lookup
  // handler (the generation is not compared).
  TPDFObject* LookupObject(int32_t objectNumber);
  // The TPDFIndObj of that number (binary search), or nullptr.
  TPDFIndObj* FindEntry(int32_t objectNumber);
  // The trailer's /Root, made when missing or not a dictionary.
  TPDFDictionary* Catalog();
  // The catalog's /Pages when it is a dictionary, else nullptr.
  TPDFDictionary* PagesRoot();
  // The trailer's /Info, made when missing or not a dictionary.
  TPDFDictionary* InfoDictionary();
  // Makes `object` indirect with the next free object number; the store's numbering handler.
  TPDFIndObj& AddObject(TPDFObject& object);
  // AddObject and a new reference to the object.
  TPDFIndRef* AddObjectRef(TPDFObject& object);

  TPDFStructure& Store() { return store_; }
  TPDFDictionary& Trailer() { return *trailer_; }
  TPDFPageTree& PageTree() { return *pageTree_; }
  const ByteString& Version() const { return version_; }
  const ByteString& FileBytes() const { return fileBytes_; }
  int64_t FileSize() const { return fileSize_; }
  bool Linearized() const { return linearized_; }
  bool NoPageTree() const { return noPageTree_; }
  // The object table of the last load was rebuilt by scanning the file.
  bool Rebuilt() const { return rebuilt_; }
  // The last load failed because the page tree could not be read without a user password.
  bool NeedsPassword() const { return needsPassword_; }
  int32_t HighestObjectNumber() const { return highestObjectNumber_; }
  // Byte offsets of the cross-reference sections read (0 for those that failed).
  const std::vector<int64_t>& SectionOffsets() const { return sectionOffsets_; }
  // The objects in the order of their byte offsets (objects added later at the end).
  int32_t ObjectCount() const { return static_cast<int32_t>(objects_.size()); }
  TPDFIndObj& ObjectAt(int32_t index) { return objects_[static_cast<size_t>(index)]; }

  double UnitScale() const { return unitScale_; }
  void SetUnitScale(double scale) { unitScale_ = scale; }
  // A password to open the document with; without one, only the empty password is tried.
  void SetOpenPassword(ByteString password) { openPassword_ = std::move(password); }

  // The security handler, read from the trailer on first use after each reset or decryption.
  TPDFSecurityHandler& Security();
  // 0 without /Encrypt, 1 for a supported standard handler, 2 for any other /Encrypt.
  TEncryptionState EncryptionState();
  // Tries the password as user, then as owner password; remembers it when it opens the document.
  bool AcceptPassword(ByteView password);
  // Decrypts every object with the accepted password and removes /Encrypt from the trailer.
  // False (and nothing changes) without a supported handler or an accepted password.
  bool DecryptDocument();
  // Loads every object reachable from that object number and, while the document is encrypted
  // and a password was accepted, decrypts each one not yet decrypted. The page tree's closure
  // handler.
  void LoadObjectClosure(int32_t objectNumber);

 private:
  struct TEntry {
    int32_t objectNumber = 0;
    int32_t generation = 0;
    int64_t offset = 0;
    bool inUse = false;
    int32_t objectStreamNumber = 0;
    int32_t objectStreamIndex = 0;
    bool compressed = false;
  };

  friend class TPDFIndObj;
  TPDFObject* LoadIndObj(TPDFIndObj& item);
  TPDFObject* ParseObjectText(int32_t number, int32_t generation, ByteView text);
  TPDFObject* LoadFromScan(TPDFIndObj& item);
  const TPDFRepairScan& RepairScan();
  bool LoadDocument(bool rebuild);
  void InstallScannedObjects();
  void AddScannedCompressedObjects();
  bool UsableCatalog(TPDFObject* catalog);
  void ChooseScannedRoot();
  TPDFDictionary* ScannedPagesRoot();
  ByteString CompressedObjectText(const TPDFIndObj& item);
  TPDFObjectStream* ObjectStreamCache(TPDFStream& stream);
  bool CheckHeader();
  void ReadCrossReferences(bool& success);
  void RepairOffByOne();
  void BuildObjectRanges();
  void BuildNumberIndex();
  void DetectLinearization();
  void InstallPageTree(TPDFDictionary* root);
  void ClearLoadState();

  // The store comes first so that it is destroyed last: everything else only points into it.
  TPDFStructure store_;
  TSortedIntegerSet seenNumbers_;
  std::vector<TEntry> entries_;
  int64_t entryLimit_ = 0;
  std::vector<int64_t> sectionOffsets_;
  std::vector<std::unique_ptr<TPDFObjectStream>> objectStreams_;
  ByteString version_;
  ByteString fileBytes_;
  // A deque keeps every TPDFIndObj at its address while objects are added.
  std::deque<TPDFIndObj> objects_;
  // (object number, position in objects_), sorted by object number.
  std::vector<std::pair<int32_t, int32_t>> numberIndex_;
  int32_t largestObjectNumber_ = 0;
  TPDFDictionary* trailer_ = nullptr;
  bool trailerSeen_ = false;
  std::unique_ptr<TPDFPageTree> pageTree_;
  std::unique_ptr<TPDFSecurityHandler> security_;
  bool linearized_ = false;
  double unitScale_ = 1.0;
  bool noPageTree_ = false;
  bool needsPassword_ = false;
  int32_t highestObjectNumber_ = 0;
  std::optional<ByteString> openPassword_;
  int64_t fileSize_ = 0;
  int loadDepth_ = 0;
  // Made on first need from the file bytes; dropped with the load state.
  std::unique_ptr<TPDFRepairScan> repairScan_;
  bool rebuilt_ = false;
};
