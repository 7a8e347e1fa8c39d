# Unit tests of engine/render.
tinctor_add_unit_test(render_tests tests/unit/render/ParvellRenderer_test.cpp)
