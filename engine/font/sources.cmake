# Sources of engine/font, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/font/CMap.cpp
  engine/font/Cff.cpp
  engine/font/Encodings.cpp
  engine/font/FontCollection.cpp
  engine/font/PlatformFontAnswers.cpp
  engine/font/PlatformFonts.cpp
  engine/font/TrueTypeOutlines.cpp
  engine/font/TrueTypeParser.cpp
  engine/font/Type1.cpp
  engine/font/Type2Charstrings.cpp
  engine/font/Type3.cpp)
