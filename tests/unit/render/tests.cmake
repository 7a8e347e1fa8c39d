# Unit tests of engine/render.
tinctor_add_unit_test(render_tests tests/unit/render/ParvellRenderer_test.cpp
  tests/unit/render/ParvellContent_test.cpp tests/unit/render/TinctorRender_test.cpp)
add_dependencies(render_tests tinctor-render)
tinctor_add_unit_test(surface_tests tests/unit/render/ParvellGenericCanvas_test.cpp
  tests/unit/render/ParvellGDIPlus_test.cpp tests/unit/render/ParvellPicasso_test.cpp)
