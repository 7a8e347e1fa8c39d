# Unit tests of engine/font.
tinctor_add_unit_test(platform_font_tests
  tests/unit/font/PlatformFonts_test.cpp
  tests/unit/font/PlatformFontAnswers_test.cpp)
tinctor_add_unit_test(cmap_tests
  tests/unit/font/CMap_test.cpp
  tests/unit/font/Encodings_test.cpp)
tinctor_add_unit_test(truetype_tests tests/unit/font/TrueType_test.cpp)
tinctor_add_unit_test(type1_cff_tests tests/unit/font/Type1_test.cpp tests/unit/font/Cff_test.cpp)
tinctor_add_unit_test(font_collection_tests tests/unit/font/FontCollection_test.cpp)
