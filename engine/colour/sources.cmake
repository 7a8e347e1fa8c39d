# Sources of engine/colour, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/colour/ParvellColorManagement.cpp
  engine/colour/ParvellFunctions.cpp)
