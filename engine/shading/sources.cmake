# Sources of engine/shading, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/shading/Pattern.cpp
  engine/shading/Shading.cpp
  engine/shading/ShadingMesh.cpp)
