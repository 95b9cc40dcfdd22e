# Writes OUTPUT, a C++ source holding the text of every *.rowset file of
# INPUT_DIR, sorted by name, for EmbeddedDefinitionTexts() (catalogue.h).
file(GLOB files ${INPUT_DIR}/*.rowset)
list(SORT files)
set(body "")
foreach(f IN LISTS files)
  get_filename_component(name ${f} NAME)
  file(READ ${f} text)
  string(APPEND body "    {\"${name}\", R\"ys007rowset(${text})ys007rowset\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from catalogue/*.rowset; do not edit.\n#include \"catalogue/catalogue.h\"\n\nnamespace ys007 {\n\nstd::span<const EmbeddedText> EmbeddedDefinitionTexts() {\n  static const EmbeddedText kTexts[] = {\n${body}  };\n  return kTexts;\n}\n\n}  // namespace ys007\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
