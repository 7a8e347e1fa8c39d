# Sources of engine/codecs/jbig2, listed by name.
