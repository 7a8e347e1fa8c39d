# Unit tests of the command-line driver and classifier.
