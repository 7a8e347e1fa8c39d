# Sources of engine/filters, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/filters/Flate.cpp
  engine/filters/Lzw.cpp
  engine/filters/SimpleFilters.cpp
  engine/filters/FilterChain.cpp)
