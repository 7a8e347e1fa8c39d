# Sources at the top of engine/: the facade and the shared helpers.
target_sources(tinctor_engine PRIVATE
  engine/Base.cpp
  engine/Engine.cpp)
