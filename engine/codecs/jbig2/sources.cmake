# Sources of engine/codecs/jbig2, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/codecs/jbig2/ArithmeticDecoder.cpp
  engine/codecs/jbig2/GenericRegion.cpp
  engine/codecs/jbig2/Halftone.cpp
  engine/codecs/jbig2/Huffman.cpp
  engine/codecs/jbig2/Jbig2.cpp
  engine/codecs/jbig2/Jbig2Bitmap.cpp
  engine/codecs/jbig2/RefinementRegion.cpp
  engine/codecs/jbig2/SymbolDictionary.cpp
  engine/codecs/jbig2/TextRegion.cpp)
