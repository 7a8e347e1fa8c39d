# Sources of engine/render, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/render/ParvellGenericCanvas.cpp
  engine/render/ParvellGDIPlus.cpp
  engine/render/ParvellGDIPlus_Geometry.cpp
  engine/render/ParvellPicasso.cpp
  engine/render/ParvellRenderer.cpp
  engine/render/ParvellRenderer_Content.cpp
  engine/render/ParvellRenderer_InlineImage.cpp)
