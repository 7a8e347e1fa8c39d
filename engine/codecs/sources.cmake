# Sources of engine/codecs, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/codecs/Ccitt.cpp
  engine/codecs/Jpeg.cpp
  engine/codecs/Jpeg2000.cpp)
