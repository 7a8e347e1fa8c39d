# Unit tests of the command-line driver and classifier.
tinctor_add_unit_test(app_tests
  tests/unit/app/TinctorDriver_test.cpp
  tests/unit/app/TinctorClassifier_test.cpp
  tests/unit/app/TinctorProgram_test.cpp)
add_dependencies(app_tests tinctor)
