# Assembles one fuzz target's seed folder in the build tree (cmake -P): the committed seeds of
# SEED_FOLDER and every PDF below each of PDF_FOLDERS (relative to SOURCE_ROOT). Fixture PDFs get
# names made from their paths so that equal names in different folders do not collide.
file(MAKE_DIRECTORY ${SEEDS})
if(EXISTS ${SEED_FOLDER})
  file(GLOB committed ${SEED_FOLDER}/*)
  if(committed)
    file(COPY ${committed} DESTINATION ${SEEDS})
  endif()
endif()
foreach(folder IN LISTS PDF_FOLDERS)
  file(GLOB_RECURSE pdfs RELATIVE ${SOURCE_ROOT} ${SOURCE_ROOT}/${folder}/*.pdf)
  foreach(pdf IN LISTS pdfs)
    string(REPLACE "/" "_" flat ${pdf})
    configure_file(${SOURCE_ROOT}/${pdf} ${SEEDS}/${flat} COPYONLY)
  endforeach()
endforeach()
