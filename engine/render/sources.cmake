# Sources of engine/render, listed by name.
target_sources(tinctor_engine PRIVATE
  engine/render/Annotations.cpp
  engine/render/CairoLayer.cpp
  engine/render/CairoLayer_Geometry.cpp
  engine/render/CairoLayer_Images.cpp
  engine/render/ImageSampling.cpp
  engine/render/CairoPaint.cpp
  engine/render/ShadingDrawing.cpp
  engine/render/RasterSurface.cpp
  engine/render/Renderer.cpp
  engine/render/ContentInterpreter.cpp
  engine/render/ImageDrawing.cpp
  engine/render/OptionalContent.cpp
  engine/render/SoftMasks.cpp
  engine/render/PageRaster.cpp
  engine/render/SampleRegion.cpp
  engine/render/SampledFill.cpp
  engine/render/SampledFill_Scan.cpp)
