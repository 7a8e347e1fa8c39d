# libFuzzer programs, built with -DTINCTOR_FUZZ=ON and clang (use the "fuzz" preset, which also
# turns on ASan and UBSan). The engine is compiled with coverage instrumentation; each target in
# targets.cmake becomes fuzz/NAME_fuzzer in the build tree, with its seed folder fuzz/NAME_seed
# assembled there at build time. fuzz/run.sh runs one target with the usual limits.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TINCTOR_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
endif()

target_compile_options(tinctor_engine PRIVATE -fsanitize=fuzzer-no-link)
# The AES tables are computed at compile time, past clang's default constexpr step limit.
target_compile_options(tinctor_engine PRIVATE -fconstexpr-steps=100000000)
target_compile_options(tinctor_app PRIVATE -fsanitize=fuzzer-no-link)

function(tinctor_fuzz_target name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEFINITIONS;SEEDS")
  set(seeds ${CMAKE_BINARY_DIR}/fuzz/${name}_seed)
  add_custom_target(${name}_fuzzer_seeds
    COMMAND ${CMAKE_COMMAND} -D SOURCE_ROOT=${PROJECT_SOURCE_DIR} -D SEEDS=${seeds}
            -D SEED_FOLDER=${PROJECT_SOURCE_DIR}/fuzz/${name}_seed
            "-D PATTERNS=${arg_SEEDS}"
            -P ${PROJECT_SOURCE_DIR}/fuzz/CollectSeeds.cmake
    COMMENT "Collecting the seeds of ${name}_fuzzer"
    VERBATIM)
  add_executable(${name}_fuzzer ${PROJECT_SOURCE_DIR}/fuzz/${source})
  target_link_libraries(${name}_fuzzer PRIVATE tinctor_engine)
  target_compile_definitions(${name}_fuzzer PRIVATE ${arg_DEFINITIONS})
  target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(${name}_fuzzer ${name}_fuzzer_seeds)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
