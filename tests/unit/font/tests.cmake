# Unit tests of engine/font.
