# Unit tests of engine/objects.
tinctor_add_unit_test(objects_tests
  tests/unit/objects/Objects_test.cpp)
