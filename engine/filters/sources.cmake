# Sources of engine/filters, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/filters/ParvellFlate.cpp
  engine/filters/ParvellLZW.cpp
  engine/filters/ParvellAscii85.cpp
  engine/filters/ParvellFilters.cpp)
