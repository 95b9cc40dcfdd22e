/*
 * Makes a uniquely named folder on construction and deletes its whole tree on destruction.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace ys007 {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string name = (base != nullptr && *base != '\0') ? base : "/tmp";
  name += "/ys007-test-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so name holds the real path afterwards.
  if (mkdtemp(name.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary folder from %s: %s\n", name.c_str(), std::strerror(errno));
    std::abort();
  }
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;  // a folder left behind in the temporary area is harmless
  // The error_code overload reports failure without throwing from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ys007
