// The classes the ys007 program defines for the module's objects to build on.
//
//   class               what it gives
//   w_small             the ancestor window: window type "child" and an empty
//                       title; no scripts of its own
//   erp_commandbutton   the button class: width 402, height 112, tab order 10,
//                       visible; no scripts of its own (a button's clicked
//                       script is its module's)
#pragma once

#include "platform/runtime/host_application.h"

namespace ys007 {

class WSmall final : public HostClass {
 public:
  Attributes defaults() const override;
  std::optional<std::int32_t> RunScript(std::uint16_t /*script_id*/, ScriptObject& /*object*/) override {
    return std::nullopt;
  }
};

class ErpCommandButton final : public HostClass {
 public:
  Attributes defaults() const override;
  std::optional<std::int32_t> RunScript(std::uint16_t /*script_id*/, ScriptObject& /*object*/) override {
    return std::nullopt;
  }
};

}  // namespace ys007
