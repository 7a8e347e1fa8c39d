# Sources of engine/canvas, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/canvas/Canvas.cpp)
