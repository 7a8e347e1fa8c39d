# Sources of engine/document, listed by name.
