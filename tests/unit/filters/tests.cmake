# Unit tests of engine/filters.
tinctor_add_unit_test(filters_tests
  tests/unit/filters/Flate_test.cpp
  tests/unit/filters/Lzw_test.cpp
  tests/unit/filters/SimpleFilters_test.cpp
  tests/unit/filters/FilterChain_test.cpp)
