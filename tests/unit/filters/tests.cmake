# Unit tests of engine/filters.
