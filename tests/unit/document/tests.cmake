# Unit tests of engine/document.
# Security handler and its cryptography.
tinctor_add_unit_test(security_tests
  tests/unit/document/Aes_test.cpp
  tests/unit/document/Digest_test.cpp
  tests/unit/document/SecurityHandler_test.cpp)
# Cross-references, document loading and the page tree.
tinctor_add_unit_test(document_tests
  tests/unit/document/XRefReader_test.cpp
  tests/unit/document/Document_test.cpp
  tests/unit/document/PageTree_test.cpp
  tests/unit/document/IntegerSet_test.cpp)
