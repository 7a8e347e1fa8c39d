# Sources of engine/font, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/font/Cff.cpp
  engine/font/Type1.cpp
  engine/font/Type2Charstrings.cpp)
