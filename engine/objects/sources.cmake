# Sources of engine/objects, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/objects/Objects.cpp
  engine/objects/Parser.cpp
  engine/objects/ContentLexer.cpp)
