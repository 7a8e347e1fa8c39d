# Unit tests of engine/render.
