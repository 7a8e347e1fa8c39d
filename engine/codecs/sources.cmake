# Sources of engine/codecs, listed by name.
