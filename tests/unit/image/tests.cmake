# Unit tests of engine/image.
