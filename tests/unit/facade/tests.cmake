# Unit tests of the engine facade.
tinctor_add_unit_test(facade_tests tests/unit/facade/Engine_test.cpp)
