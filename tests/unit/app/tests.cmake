# Unit tests of the command-line programs: tinctor's driver and classifier, the shared verdict,
# and tinctor-scan with its worker pool (run through the built programs where they are whole).
tinctor_add_unit_test(app_tests
  tests/unit/app/TinctorDriver_test.cpp
  tests/unit/app/TinctorClassifier_test.cpp
  tests/unit/app/TinctorProgram_test.cpp
  tests/unit/app/TinctorScan_test.cpp
  tests/unit/app/PageVerdict_test.cpp
  tests/unit/app/ScanOptions_test.cpp
  tests/unit/app/ScanOutput_test.cpp
  tests/unit/app/WorkerPool_test.cpp)
add_dependencies(app_tests tinctor tinctor-scan)
