# Unit tests of engine/codecs.
tinctor_add_unit_test(codecs_tests
  tests/unit/codecs/ParvellCCITT_test.cpp
  tests/unit/codecs/ParvellJPEG_test.cpp
  tests/unit/codecs/ParvellJpeg2000Bitmap_test.cpp)
