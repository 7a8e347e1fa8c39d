# Sources of engine/render, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/render/ParvellGenericCanvas.cpp
  engine/render/ParvellRenderer.cpp
  engine/render/ParvellRenderer_InlineImage.cpp)
