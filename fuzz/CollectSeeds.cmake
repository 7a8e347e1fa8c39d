# Assembles one fuzz target's seed folder in the build tree (cmake -P): the committed seeds of
# SEED_FOLDER and every file matching one of PATTERNS (relative to SOURCE_ROOT, searched
# recursively). Matched files get names made from their paths, so that equal names in different
# folders do not collide.
file(MAKE_DIRECTORY ${SEEDS})
if(EXISTS ${SEED_FOLDER})
  file(GLOB committed ${SEED_FOLDER}/*)
  if(committed)
    file(COPY ${committed} DESTINATION ${SEEDS})
  endif()
endif()
foreach(pattern IN LISTS PATTERNS)
  file(GLOB_RECURSE matches RELATIVE ${SOURCE_ROOT} ${SOURCE_ROOT}/${pattern})
  foreach(match IN LISTS matches)
    string(REPLACE "/" "_" flat ${match})
    configure_file(${SOURCE_ROOT}/${match} ${SEEDS}/${flat} COPYONLY)
  endforeach()
endforeach()
