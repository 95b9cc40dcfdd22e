// ClassGroup: a module's objects as the runtime holds them once it has read
// the module's library container: the window object and the row-set
// definitions its row-set controls hold.
//
// A group is immutable once built and lives as long as the runtime that
// loaded it: row sets keep references to its definitions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/library_container.h"
#include "platform/data/row_set_definition.h"
#include "platform/values/status.h"
#include "platform/runtime/window_definition.h"

namespace ys007 {

struct ClassGroup {
  std::string module_file;
  WindowDefinition window;
  std::vector<RowSetDefinition> data_objects;

  const RowSetDefinition* FindDataObject(std::string_view name) const {
    for (const RowSetDefinition& d : data_objects) {
      if (d.name == name) return &d;
    }
    return nullptr;
  }
};

// Parses the objects of a container: exactly one window object; row-set
// definitions each named as the definition it holds, no name twice; every
// data object a row-set control names present. Errors (InvalidArgument)
// name the module file and the object.
Result<ClassGroup> BuildClassGroup(const std::vector<LibraryObject>& objects, const std::string& module_file);

}  // namespace ys007
