# Sources of engine/colour, listed by name.
