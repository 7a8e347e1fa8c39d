# Unit tests of engine/document.
# Security handler and its cryptography.
tinctor_add_unit_test(security_tests
  tests/unit/document/ParvellAES_test.cpp
  tests/unit/document/ParvellDigest_test.cpp
  tests/unit/document/ParvellEncrypt_test.cpp)
# Cross-references, document loading and the page tree.
tinctor_add_unit_test(document_tests
  tests/unit/document/ParvellXRef_test.cpp
  tests/unit/document/ParvellDocument_test.cpp
  tests/unit/document/ParvellPageTree_test.cpp)
