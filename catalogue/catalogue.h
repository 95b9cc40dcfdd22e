// Catalogue: the thirty row-set definitions of the archive window.
//
// The definitions are the *.rowset text files of this folder; the format is
// described in platform/data/row_set_definition_parser.h. The build packs them into
// the module file, and the program takes them from there (FromDefinitions,
// with what the runtime read from the module's library container). Tests and
// benchmarks that need them without a module link ys007_catalogue_texts,
// which embeds the same texts (EmbeddedDefinitionTexts, LoadBuiltIn). A
// Catalogue is immutable after loading and may be shared freely.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/data/row_set_definition.h"
#include "platform/values/status.h"

namespace ys007 {

struct EmbeddedText {
  const char* file_name;
  const char* text;
};

// The text of every *.rowset file, sorted by file name (generated source of
// ys007_catalogue_texts).
std::span<const EmbeddedText> EmbeddedDefinitionTexts();

class Catalogue {
 public:
  // Parses the embedded texts (ys007_catalogue_texts).
  static Result<Catalogue> LoadBuiltIn();
  // Takes definitions parsed already; fails when two share a name.
  static Result<Catalogue> FromDefinitions(std::vector<RowSetDefinition> definitions);
  // Parses the given texts; fails on the first text that does not parse, or
  // when two texts define the same name.
  static Result<Catalogue> Load(std::span<const EmbeddedText> texts);

  // The definition with this name ("d_ys007_dys002"), or nullptr.
  const RowSetDefinition* Find(std::string_view name) const;
  const std::vector<RowSetDefinition>& definitions() const { return definitions_; }

 private:
  std::vector<RowSetDefinition> definitions_;
};

}  // namespace ys007
