# Sources of engine/font, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/font/TrueTypeParser.cpp
  engine/font/TrueTypeOutlines.cpp)
