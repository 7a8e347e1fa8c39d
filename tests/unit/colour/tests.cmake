# Unit tests of engine/colour.
tinctor_add_unit_test(colour_tests
  tests/unit/colour/ParvellFunctions_test.cpp
  tests/unit/colour/ParvellColorManagement_test.cpp)
