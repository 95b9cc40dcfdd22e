/*
 * Builds a Catalogue from texts, which are parsed and checked against their file names, or from
 * definitions parsed already. The first failure is returned in place of a catalogue, so a partly
 * filled one never gets out. Both ways refuse a repeated name, so Find has at most one match. The
 * pointer Find returns leads into the catalogue's own vector, which must outlive its use.
 */
#include "catalogue/catalogue.h"

#include <string>
#include <utility>

#include "platform/data/row_set_definition_parser.h"

namespace ys007 {

Result<Catalogue> Catalogue::Load(std::span<const EmbeddedText> texts) {
  Catalogue catalogue;
  std::vector<std::string> file_names;  // parallel to definitions_, for messages
  for (const EmbeddedText& text : texts) {
    const std::string file_name = text.file_name;
    Result<RowSetDefinition> definition = ParseRowSetDefinition(text.text, file_name);
    if (!definition.ok()) return definition.status();
    // A control is bound to a definition by name, and a person looks for it by
    // file name: the two must agree or the wrong file gets edited.
    if (file_name != definition->name + ".rowset") {
      return Status::InvalidArgument(file_name + ": defines '" + definition->name + "', so the file must be named '" +
                                     definition->name + ".rowset'");
    }
    // Searched by index rather than with Find, because the message needs the earlier file's name
    // from file_names. After the check above, a clash means that the same file name was given
    // twice.
    for (std::size_t i = 0; i < catalogue.definitions_.size(); ++i) {
      if (catalogue.definitions_[i].name == definition->name) {
        return Status::InvalidArgument(file_name + ": definition '" + definition->name + "' is already defined by " +
                                       file_names[i]);
      }
    }
    file_names.push_back(file_name);
    catalogue.definitions_.push_back(std::move(definition).value());
  }
  return catalogue;
}

Result<Catalogue> Catalogue::FromDefinitions(std::vector<RowSetDefinition> definitions) {
  Catalogue catalogue;
  for (RowSetDefinition& definition : definitions) {
    // Only the definitions already taken are searched, so the check must come before the push.
    if (catalogue.Find(definition.name)) {
      return Status::InvalidArgument("definition '" + definition.name + "' is given twice");
    }
    catalogue.definitions_.push_back(std::move(definition));
  }
  return catalogue;
}

const RowSetDefinition* Catalogue::Find(std::string_view name) const {
  for (const RowSetDefinition& definition : definitions_) {
    if (definition.name == name) return &definition;
  }
  return nullptr;
}

}  // namespace ys007
