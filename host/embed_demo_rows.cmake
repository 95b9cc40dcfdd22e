# Writes OUTPUT, a C++ source holding the text of every *.rows file of
# INPUT_DIR, sorted by name, for EmbeddedDemoTexts() (host/demo_rows.h).
file(GLOB files ${INPUT_DIR}/*.rows)
list(SORT files)
set(body "")
foreach(f IN LISTS files)
  get_filename_component(name ${f} NAME)
  file(READ ${f} text)
  string(APPEND body "    {\"${name}\", R\"ys007rows(${text})ys007rows\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from host/demo/*.rows; do not edit.\n#include \"host/demo_rows.h\"\n\nnamespace ys007 {\n\nstd::span<const EmbeddedText> EmbeddedDemoTexts() {\n  static const EmbeddedText kTexts[] = {\n${body}  };\n  return kTexts;\n}\n\n}  // namespace ys007\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
