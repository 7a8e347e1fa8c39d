# Sources of engine/filters, listed by name.
