# Unit tests of engine/codecs.
