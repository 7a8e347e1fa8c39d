# Unit tests of engine/colour.
