/*
 * Moves the loaded catalogue to the heap, so that a null pointer can stand for a failed load.
 */
#include "tests/support/built_in_catalogue.h"

#include <gtest/gtest.h>

namespace ys007::testing {

std::unique_ptr<Catalogue> LoadBuiltInCatalogue() {
  Result<Catalogue> loaded = Catalogue::LoadBuiltIn();
  if (!loaded.ok()) {
    ADD_FAILURE() << "the built-in catalogue does not load: " << loaded.status().message();
    return nullptr;
  }
  return std::make_unique<Catalogue>(std::move(loaded).value());
}

}  // namespace ys007::testing
