# Unit tests of the engine facade.
