# Sources of engine/font, listed by name.
