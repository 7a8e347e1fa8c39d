# Unit tests of engine/colour.
tinctor_add_unit_test(colour_tests
  tests/unit/colour/ColourCache_test.cpp
  tests/unit/colour/Functions_test.cpp
  tests/unit/colour/ColourSpaces_test.cpp)
