# Sources of engine/document, listed by name.
# Security handler and its cryptography.
target_sources(tinctor_engine PRIVATE
  engine/document/ParvellAES.cpp
  engine/document/ParvellCryptoAPI.cpp
  engine/document/ParvellDigest.cpp
  engine/document/ParvellEncrypt.cpp)
# Cross-references, document loading and the page tree.
target_sources(tinctor_engine PRIVATE
  engine/document/ParvellXRef.cpp
  engine/document/ParvellDocument.cpp
  engine/document/ParvellPageTree.cpp)
