# Unit tests of engine/font.
tinctor_add_unit_test(type1_cff_tests tests/unit/font/Type1_test.cpp tests/unit/font/Cff_test.cpp)
target_link_libraries(type1_cff_tests PRIVATE PkgConfig::FREETYPE)
