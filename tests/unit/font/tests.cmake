# Unit tests of engine/font.
tinctor_add_unit_test(truetype_tests tests/unit/font/TrueType_test.cpp)
