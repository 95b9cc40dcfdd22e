// WindowDefinition: a window object of a library container, held as data:
// the window class, its ancestor, and its controls in declaration order, each
// with the attributes its window sets and, for a row-set control, the name
// of its row-set definition. What the window does is in its scripts; what it
// is made of is here. Parsed by ParseWindowDefinition
// (window_definition_parser.h); never changes afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/attributes.h"

namespace ys007 {

struct ControlDefinition {
  std::string name;          // "cb_1", also the instance variable that holds it
  std::string class_name;    // "erp_commandbutton", "rowset", "groupbox"
  std::uint16_t class_number = 0;
  Attributes attributes;     // only what the window sets; the class gives the rest
  std::string data_object;   // a row-set control's definition; empty for others
};

struct WindowDefinition {
  std::string name;          // "w_ys007_001"
  std::string ancestor;      // the host's class it inherits from: "w_small"
  std::uint16_t class_number = 0;
  Attributes attributes;
  std::vector<ControlDefinition> controls;  // declaration order

  const ControlDefinition* FindControl(std::string_view control_name) const {
    for (const ControlDefinition& c : controls) {
      if (c.name == control_name) return &c;
    }
    return nullptr;
  }
};

}  // namespace ys007
