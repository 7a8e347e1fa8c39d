# Sources of engine/image, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/image/ParvellImageDecoder.cpp
  engine/image/ParvellImageDecoder_Codecs.cpp
  engine/image/ParvellImageDecoder_Samples.cpp)
