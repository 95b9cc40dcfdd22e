// The library container: the objects of a module (its window object and its
// row-set definitions) stored as data behind the module's code, in the same
// file, where the runtime reads them when it loads the module.
//
// Layout, appended to the end of the module file (integers little-endian):
//
//   size   field
//   8      magic "YS7LIB\r\n"
//   4      format version, 1
//   4      number of objects n
//   then n times:
//     2    kind: 1 window object, 2 row-set definition
//     2    name length in bytes
//     4    text length in bytes
//     ...  the name, then the text (the object's source, definition_line.h syntax)
//   16     trailer: 8 bytes the container's size from its magic up to the
//          trailer, then the magic "YS7LEND\n"; it ends the file
//
// The code in front is untouched: loaders ignore what follows the sections
// they map. The trailer lets a reader find the container from the end of the
// file without knowing the code's format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/status.h"

namespace ys007 {

enum class LibraryObjectKind : std::uint16_t {
  kWindow = 1,
  kRowSet = 2,
};

struct LibraryObject {
  LibraryObjectKind kind = LibraryObjectKind::kWindow;
  std::string name;
  std::string text;

  bool operator==(const LibraryObject&) const = default;
};

// The container bytes, trailer included, for `objects` in their order.
std::string EncodeLibraryContainer(const std::vector<LibraryObject>& objects);

// The objects of the container at the end of `file_bytes`. Fails
// (InvalidArgument) when the bytes end without a container or it is damaged;
// `source_name` names the file in the message.
Result<std::vector<LibraryObject>> DecodeLibraryContainer(std::string_view file_bytes, std::string_view source_name);

// The objects behind the code of the module file at `path`; NotFound when
// the file does not exist.
Result<std::vector<LibraryObject>> ReadLibraryContainer(const std::string& path);

// The size of the code in front of a container at the end of `file_bytes`,
// or the whole size when there is none: where a new container goes.
std::size_t CodeSize(std::string_view file_bytes);

}  // namespace ys007
