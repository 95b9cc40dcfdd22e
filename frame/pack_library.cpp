// ys007_pack_library: builds the module file: the module's code with its
// library container behind it (platform/runtime/library_container.h).
//
//   ys007_pack_library CODE OUTPUT WINDOW_OBJECT DEFINITION...
//
// CODE is the linked module; WINDOW_OBJECT a *.window file; each DEFINITION a
// *.rowset file. Every object is named after its file (w_ys007_001.window
// holds w_ys007_001) and checked as the runtime will read it, so that a broken
// object fails the build rather than the program. OUTPUT is replaced only
// once it is complete. Exit status 0 on success, 1 on failure.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/class_group.h"
#include "platform/runtime/library_container.h"

namespace {

bool Slurp(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ys007;
  if (argc < 4) {
    std::cerr << "usage: ys007_pack_library CODE OUTPUT WINDOW_OBJECT DEFINITION...\n";
    return 1;
  }
  const std::string code_path = argv[1], output = argv[2];
  std::vector<std::string> definitions(argv + 4, argv + argc);
  std::sort(definitions.begin(), definitions.end());

  std::vector<LibraryObject> objects;
  auto add = [&](LibraryObjectKind kind, const std::string& path) {
    LibraryObject o{kind, std::filesystem::path(path).stem().string(), {}};
    if (!Slurp(path, o.text)) {
      std::cerr << "ys007_pack_library: cannot read " << path << "\n";
      return false;
    }
    objects.push_back(std::move(o));
    return true;
  };
  if (!add(LibraryObjectKind::kWindow, argv[3])) return 1;
  for (const std::string& d : definitions) {
    if (!add(LibraryObjectKind::kRowSet, d)) return 1;
  }
  Result<ClassGroup> group = BuildClassGroup(objects, output);
  if (!group.ok()) {
    std::cerr << "ys007_pack_library: " << group.status().message() << "\n";
    return 1;
  }

  std::string code;
  if (!Slurp(code_path, code)) {
    std::cerr << "ys007_pack_library: cannot read " << code_path << "\n";
    return 1;
  }
  code.resize(CodeSize(code));
  const std::string partial = output + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << code << EncodeLibraryContainer(objects);
    if (!out.flush()) {
      std::cerr << "ys007_pack_library: cannot write " << partial << "\n";
      return 1;
    }
  }
  std::filesystem::permissions(partial, std::filesystem::status(code_path).permissions());
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  if (error) {
    std::cerr << "ys007_pack_library: cannot replace " << output << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
