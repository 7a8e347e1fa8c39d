# Unit tests of engine/objects and of the numeric helpers of engine/Base.
tinctor_add_unit_test(objects_tests
  tests/unit/Base_test.cpp
  tests/unit/objects/Objects_test.cpp)
