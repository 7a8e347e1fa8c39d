# Unit tests of engine/shading.
tinctor_add_unit_test(shading_tests tests/unit/shading/Shading_test.cpp)
