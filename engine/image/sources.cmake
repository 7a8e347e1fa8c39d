# Sources of engine/image, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/image/BilevelPixels.cpp
  engine/image/ImageDecoder.cpp
  engine/image/JpegImage.cpp
  engine/image/InlineImage.cpp
  engine/image/ImageDecoder_Codecs.cpp
  engine/image/ImageDecoder_Samples.cpp)
