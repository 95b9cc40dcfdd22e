// LoadBuiltInCatalogue: the built-in catalogue (catalogue/catalogue.h) as the
// tests hold it, loaded afresh for each caller.
//
//   catalogue_ = testing::LoadBuiltInCatalogue();
//   ASSERT_TRUE(catalogue_);
//
// When it does not load, the running test fails with what is wrong and the
// result is null, so that the caller's ASSERT ends that test's set-up.
// tests/data/catalogue_test.cpp tests the loading itself.
#pragma once

#include <memory>

#include "catalogue/catalogue.h"

namespace ys007::testing {

std::unique_ptr<Catalogue> LoadBuiltInCatalogue();

}  // namespace ys007::testing
