// ParseWindowDefinition: reads a window object from its text form.
//
// The line syntax is definition_line.h's. One `window` line, then one
// `control` line per control, in declaration order:
//
//   window <name> ancestor <class> class <number> [<attribute> ...]
//   control <name> <class> class <number> [<attribute> ...]
//
//   attribute            sets
//   x|y|width|height N   position and size, in layout units
//   taborder N           tab order
//   border N             border style
//   visible | hidden     visible true | false
//   bringtotop           bring to top
//   livescroll           live scrolling
//   text '<text>'        a control's caption, a window's title
//   type <word>          a window's type
//   dataobject <name>    the row-set definition of a row-set control (required
//                        for class rowset, refused for any other class)
//   face '<face>' | textsize N | weight N | charset N | pitch N
//                        the font; fields not given keep Font's defaults
//
// Names, classes and data objects are identifiers; N is a decimal integer,
// negative allowed; class numbers are 1 to 65535 and no two objects share one.
// Control names may not repeat; an attribute may appear once per line.
//
// Every error is Status::InvalidArgument, "<source name>:<line>: <what is wrong>".
#pragma once

#include <string_view>

#include "platform/values/status.h"
#include "platform/runtime/window_definition.h"

namespace ys007 {

Result<WindowDefinition> ParseWindowDefinition(std::string_view text, std::string_view source_name);

}  // namespace ys007
