// Attributes: what a window or a control looks like, in layout units.
//
// Every field is optional: a definition sets only what it changes, and an
// object's attributes are its class's defaults with its definition's fields
// laid over them (Overlay). A control's `text` is its caption, a window's its
// title.
#pragma once

#include <optional>
#include <string>

namespace ys007 {

struct Font {
  std::string face;
  int text_size = 0;  // negative: a height in points, as the layout stores it
  int weight = 400;
  int char_set = 0;
  int pitch = 0;

  bool operator==(const Font&) const = default;
};

struct Attributes {
  std::optional<int> x, y, width, height;
  std::optional<int> tab_order;
  std::optional<int> border_style;
  std::optional<bool> visible;
  std::optional<bool> bring_to_top;
  std::optional<bool> live_scroll;
  std::optional<std::string> text;
  std::optional<std::string> window_type;
  std::optional<Font> font;

  bool operator==(const Attributes&) const = default;

  // `base` with every field that `over` sets replaced by `over`'s.
  static Attributes Overlay(Attributes base, const Attributes& over) {
    auto take = [](auto& field, const auto& from) {
      if (from) field = from;
    };
    take(base.x, over.x);
    take(base.y, over.y);
    take(base.width, over.width);
    take(base.height, over.height);
    take(base.tab_order, over.tab_order);
    take(base.border_style, over.border_style);
    take(base.visible, over.visible);
    take(base.bring_to_top, over.bring_to_top);
    take(base.live_scroll, over.live_scroll);
    take(base.text, over.text);
    take(base.window_type, over.window_type);
    take(base.font, over.font);
    return base;
  }
};

}  // namespace ys007
