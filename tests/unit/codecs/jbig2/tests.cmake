# Unit tests of engine/codecs/jbig2.
tinctor_add_unit_test(jbig2_tests
  tests/unit/codecs/jbig2/ArithmeticDecoder_test.cpp
  tests/unit/codecs/jbig2/Huffman_test.cpp
  tests/unit/codecs/jbig2/Jbig2Bitmap_test.cpp
  tests/unit/codecs/jbig2/Jbig2_test.cpp)
