# Sources of engine/document, listed by name.
# Security handler and its cryptography.
target_sources(tinctor_engine PRIVATE
  engine/document/Aes.cpp
  engine/document/Libcrypto.cpp
  engine/document/Digest.cpp
  engine/document/SecurityHandler.cpp)
# Cross-references, document loading and the page tree.
target_sources(tinctor_engine PRIVATE
  engine/document/XRefReader.cpp
  engine/document/Document.cpp
  engine/document/Repair.cpp
  engine/document/PageTree.cpp
  engine/document/IntegerSet.cpp)
