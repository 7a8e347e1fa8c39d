# Sources of engine/render, listed by name.
