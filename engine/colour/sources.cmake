# Sources of engine/colour, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/colour/ColourCache.cpp
  engine/colour/ColourSpaces.cpp
  engine/colour/Functions.cpp)
