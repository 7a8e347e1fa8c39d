# Unit tests of engine/font.
tinctor_add_unit_test(platform_font_tests tests/unit/font/PlatformFonts_test.cpp)
