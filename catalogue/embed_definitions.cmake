# Writes OUTPUT, a C++ source holding the text of every *.rowset file of
# INPUT_DIR, sorted by name, for EmbeddedDefinitionTexts() (catalogue.h).
# The demo's rows (host/CMakeLists.txt) are embedded the same way and give
# their own file ENDING, the HEADER that declares their FUNCTION, and the
# raw-string DELIMITER their texts never hold.
if(NOT DEFINED ENDING)
  set(ENDING .rowset)
  set(HEADER catalogue/catalogue.h)
  set(FUNCTION EmbeddedDefinitionTexts)
  set(DELIMITER ys007rowset)
endif()
get_filename_component(folder ${INPUT_DIR} NAME)
file(GLOB files ${INPUT_DIR}/*${ENDING})
list(SORT files)
set(body "")
foreach(f IN LISTS files)
  get_filename_component(name ${f} NAME)
  file(READ ${f} text)
  string(APPEND body "    {\"${name}\", R\"${DELIMITER}(${text})${DELIMITER}\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${folder}/*${ENDING}; do not edit.\n#include \"${HEADER}\"\n\nnamespace ys007 {\n\nstd::span<const EmbeddedText> ${FUNCTION}() {\n  static const EmbeddedText kTexts[] = {\n${body}  };\n  return kTexts;\n}\n\n}  // namespace ys007\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
