# Crash reproducers as tests: every file of fuzz/crashers/NAME/ runs through fuzz_replay_NAME (the
# target's source with a plain main), so a fixed crash stays fixed under GCC and the sanitizer
# build alike. Included from the test section of the top CMakeLists.txt.
function(tinctor_fuzz_target name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEFINITIONS;SEEDS")
  add_executable(fuzz_replay_${name}
    ${PROJECT_SOURCE_DIR}/fuzz/${source}
    ${PROJECT_SOURCE_DIR}/fuzz/StandaloneRunner.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE tinctor_engine)
  target_compile_definitions(fuzz_replay_${name} PRIVATE ${arg_DEFINITIONS})
  file(GLOB crashers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/crashers/${name}/*)
  foreach(crasher IN LISTS crashers)
    get_filename_component(file ${crasher} NAME)
    add_test(NAME fuzz_crasher.${name}.${file} COMMAND fuzz_replay_${name} ${crasher})
    set_tests_properties(fuzz_crasher.${name}.${file} PROPERTIES LABELS crasher TIMEOUT 120)
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
