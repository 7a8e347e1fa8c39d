# Unit tests of engine/objects.
