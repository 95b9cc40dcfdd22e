/*
 * Turns the objects of a library container into one checked ClassGroup, parsing each by its kind
 * and returning the first error met, so a caller gets a complete group or none.
 */
#include "platform/runtime/class_group.h"

#include "platform/data/row_set_definition_parser.h"
#include "platform/runtime/window_definition_parser.h"

namespace ys007 {

Result<ClassGroup> BuildClassGroup(const std::vector<LibraryObject>& objects, const std::string& module_file) {
  ClassGroup group;
  group.module_file = module_file;
  bool have_window = false;
  auto wrong = [&](const std::string& what) { return Status::InvalidArgument(module_file + ": " + what); };
  for (const LibraryObject& o : objects) {
    const std::string source = module_file + "(" + o.name + ")";
    if (o.kind == LibraryObjectKind::kWindow) {
      if (have_window) return wrong("a second window object, " + o.name);
      Result<WindowDefinition> window = ParseWindowDefinition(o.text, source);
      if (!window.ok()) return window.status();
      if (window->name != o.name) return wrong("window object " + o.name + " defines " + window->name);
      group.window = std::move(window).value();
      have_window = true;
      continue;
    }
    // Anything that is not a window is parsed as a row-set definition.
    Result<RowSetDefinition> definition = ParseRowSetDefinition(o.text, source);
    if (!definition.ok()) return definition.status();
    if (definition->name != o.name) return wrong("data object " + o.name + " defines " + definition->name);
    // The stored and the defined name are equal by now, so one lookup covers the definitions
    // already added.
    if (group.FindDataObject(o.name)) return wrong("data object " + o.name + " is stored twice");
    group.data_objects.push_back(std::move(definition).value());
  }
  if (!have_window) return wrong("the library container holds no window object");
  // Control references wait until the loop is over, because a data object may be stored after the
  // window that names it. An empty name skips the lookup.
  for (const ControlDefinition& c : group.window.controls) {
    if (!c.data_object.empty() && !group.FindDataObject(c.data_object)) {
      return wrong("control " + c.name + " of " + group.window.name + " holds " + c.data_object +
                   ", which the library container does not hold");
    }
  }
  return group;
}

}  // namespace ys007
