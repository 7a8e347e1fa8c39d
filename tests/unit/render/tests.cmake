# Unit tests of engine/render.
tinctor_add_unit_test(render_tests tests/unit/render/Renderer_test.cpp
  tests/unit/render/ContentInterpreter_test.cpp tests/unit/render/TinctorRender_test.cpp
  tests/unit/render/TextDrawing_test.cpp tests/unit/render/Annotations_test.cpp
  tests/unit/render/ShadingDrawing_test.cpp tests/unit/render/OptionalContent_test.cpp
  tests/unit/render/SoftMasks_test.cpp tests/unit/render/ColourRegion_test.cpp)
add_dependencies(render_tests tinctor-render)
tinctor_add_unit_test(surface_tests tests/unit/render/Canvas_test.cpp
  tests/unit/render/CairoLayer_test.cpp tests/unit/render/RasterSurface_test.cpp
  tests/unit/render/ImageSampling_test.cpp tests/unit/render/SampledFill_test.cpp)
