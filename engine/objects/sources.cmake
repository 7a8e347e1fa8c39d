# Sources of engine/objects, listed by name.
