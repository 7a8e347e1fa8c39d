# Unit tests of engine/objects.
tinctor_add_unit_test(objects_tests
  tests/unit/objects/ParvellStructure_test.cpp
  tests/unit/objects/ParvellExtra_test.cpp)
