# Sources of engine/objects, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/objects/ParvellStructure.cpp
  engine/objects/ParvellStructure_Parser.cpp
  engine/objects/ParvellExtra.cpp)
