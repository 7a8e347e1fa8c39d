# Unit tests of engine/image.
tinctor_add_unit_test(image_tests tests/unit/image/ImageDecoder_test.cpp
  tests/unit/image/JpegImage_test.cpp
  tests/unit/image/InlineImage_test.cpp
  tests/unit/image/ImagePages_test.cpp)
