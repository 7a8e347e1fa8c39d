# Unit tests of engine/filters.
tinctor_add_unit_test(filters_tests
  tests/unit/filters/ParvellFlate_test.cpp
  tests/unit/filters/ParvellLZW_test.cpp
  tests/unit/filters/ParvellAscii85_test.cpp
  tests/unit/filters/ParvellFilters_test.cpp)
