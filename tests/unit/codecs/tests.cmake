# Unit tests of engine/codecs.
tinctor_add_unit_test(codecs_tests
  tests/unit/codecs/Ccitt_test.cpp
  tests/unit/codecs/Jpeg2000_test.cpp)
