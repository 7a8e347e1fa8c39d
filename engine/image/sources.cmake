# Sources of engine/image, listed by name.
