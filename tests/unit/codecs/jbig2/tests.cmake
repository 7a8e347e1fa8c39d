# Unit tests of engine/codecs/jbig2.
