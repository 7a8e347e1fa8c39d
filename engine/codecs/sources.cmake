# Sources of engine/codecs, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/codecs/ParvellCCITT.cpp
  engine/codecs/ParvellJPEG.cpp
  engine/codecs/ParvellJpeg2000Bitmap.cpp)
