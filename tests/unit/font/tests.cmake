# Unit tests of engine/font.
tinctor_add_unit_test(cmap_tests
  tests/unit/font/CMap_test.cpp
  tests/unit/font/Encodings_test.cpp)
