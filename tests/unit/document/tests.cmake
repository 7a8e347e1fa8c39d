# Unit tests of engine/document.
