/*
 * Turns the text of a window object into a WindowDefinition, one line at a time. The reader passes
 * each line to a dispatcher on its keyword: one 'window' line fills the definition, and each
 * 'control' line after it appends a control. Both kinds take their names and class number from
 * fixed token positions and leave the rest of the line to one shared attribute loop. Whether the
 * window was seen and which class numbers are taken is remembered across lines, so order and
 * duplicates can be checked. Errors carry the number of the line they concern.
 */
#include "platform/runtime/window_definition_parser.h"

#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "platform/data/definition_line.h"
#include "platform/data/definition_reader.h"

namespace ys007 {
namespace {

// Good for one text only: the window, its seen flag and the used class numbers are not reset, and
// Parse moves the window out.
class Parser : private DefinitionReader {
 public:
  explicit Parser(std::string_view source_name) : DefinitionReader(source_name) {}

  Result<WindowDefinition> Parse(std::string_view text) {
    Result<int> last_line = Read(text, [this](const DefinitionLine& line) { return ParseLine(line); });
    if (!last_line.ok()) return last_line.status();
    // A text that reads without error may still hold no window, which shows only after the last
    // line, so that line's number goes into the error.
    if (!seen_window_) return Error(*last_line, "no 'window' line");
    return std::move(window_);
  }

 private:
  Status ParseLine(const DefinitionLine& line) {
    if (line.keyword == "window") return ParseWindow(line.number, line.tokens);
    if (line.keyword == "control") return ParseControl(line.number, line.tokens);
    return Error(line.number, "unknown line '" + line.tokens[0].text + "' (expected window or control)");
  }

  // The bounds check comes first, so callers may ask for a position past the end of a short line.
  // A quoted token is refused even when its text would pass as an identifier.
  Result<std::string> Name(int line, const std::vector<DefinitionToken>& tokens, std::size_t at,
                           std::string_view what) const {
    if (at >= tokens.size()) return Error(line, "missing " + std::string(what));
    if (tokens[at].quoted || !IsIdentifier(tokens[at].text)) {
      return Error(line, std::string(what) + " '" + tokens[at].text + "' is not an identifier");
    }
    return tokens[at].text;
  }

  Result<int> Number(int line, const std::vector<DefinitionToken>& tokens, std::size_t at, std::string_view what) const {
    if (at >= tokens.size()) return Error(line, std::string(what) + " needs a number");
    const std::string& s = tokens[at].text;
    int value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole token must be consumed: for "12px" from_chars yields 12 but stops at the "p", so
    // the token is refused. A value too large for int sets the error code. A leading minus is
    // accepted, so callers check ranges themselves.
    if (tokens[at].quoted || error != std::errc() || end != s.data() + s.size()) {
      return Error(line, std::string(what) + " takes a number, not '" + s + "'");
    }
    return value;
  }

  // "class <number>" at `at`.
  Result<std::uint16_t> ClassNumber(int line, const std::vector<DefinitionToken>& tokens, std::size_t at) {
    if (at >= tokens.size() || tokens[at].quoted || tokens[at].text != "class") {
      return Error(line, "expected 'class <number>'");
    }
    Result<int> number = Number(line, tokens, at + 1, "class");
    if (!number.ok()) return number.status();
    // Checked before narrowing to 16 bits, where 65537 would turn into 1.
    if (*number < 1 || *number > 65535) return Error(line, "class number " + std::to_string(*number) + " out of range");
    const auto class_number = static_cast<std::uint16_t>(*number);
    // The window and its controls share this set, so a control can't take its window's number
    // either.
    if (!class_numbers_.insert(class_number).second) {
      return Error(line, "class number " + std::to_string(*number) + " is used twice");
    }
    return class_number;
  }

  // The attributes from `at` to the end of the line.
  Status ParseAttributes(int line, const std::vector<DefinitionToken>& tokens, std::size_t at, Attributes& a,
                         std::string* data_object) {
    std::set<std::string> seen;
    // Each branch moves the position past what it used: one token for a flag, two for a key with a
    // value. A branch that didn't would meet its own key again and fail as "given twice".
    while (at < tokens.size()) {
      const DefinitionToken& key = tokens[at];
      if (key.quoted) return Error(line, "expected an attribute, not " + key.text);
      if (!seen.insert(key.text).second) return Error(line, "attribute '" + key.text + "' given twice");
      auto number = [&](std::optional<int>& field) -> Status {
        Result<int> n = Number(line, tokens, at + 1, key.text);
        if (!n.ok()) return n.status();
        field = *n;
        at += 2;
        return Status::Ok();
      };
      // Reads into a local first, so the font comes into being only once a valid number is there.
      // Whichever font attribute comes first creates it; later ones, face included, fill in the
      // same one, and a line without any leaves it unset.
      auto font_number = [&](int Font::*field) -> Status {
        std::optional<int> n;
        if (Status s = number(n); !s.ok()) return s;
        if (!a.font) a.font = Font{};
        (*a.font).*field = *n;
        return Status::Ok();
      };
      auto quoted = [&]() -> Result<std::string> {
        if (at + 1 >= tokens.size() || !tokens[at + 1].quoted) return Error(line, key.text + " takes a quoted text");
        std::string text = UnquotedText(tokens[at + 1]);
        at += 2;
        return text;
      };
      auto flag = [&](std::optional<bool>& field, bool value) {
        field = value;
        ++at;
        return Status::Ok();
      };
      Status s;
      const std::string& k = key.text;
      if (k == "x") s = number(a.x);
      else if (k == "y") s = number(a.y);
      else if (k == "width") s = number(a.width);
      else if (k == "height") s = number(a.height);
      else if (k == "taborder") s = number(a.tab_order);
      else if (k == "border") s = number(a.border_style);
      else if (k == "visible" || k == "hidden") {
        // The current key is already in the set, so looking up its opposite catches the pair in
        // either order.
        if (seen.count(k == "visible" ? "hidden" : "visible")) return Error(line, "both visible and hidden");
        s = flag(a.visible, k == "visible");
      } else if (k == "bringtotop") s = flag(a.bring_to_top, true);
      else if (k == "livescroll") s = flag(a.live_scroll, true);
      else if (k == "text" || k == "face") {
        Result<std::string> text = quoted();
        if (!text.ok()) return text.status();
        if (k == "text") {
          a.text = *text;
        } else {
          if (!a.font) a.font = Font{};
          a.font->face = *text;
        }
      } else if (k == "type") {
        Result<std::string> type = Name(line, tokens, at + 1, "window type");
        if (!type.ok()) return type.status();
        a.window_type = *type;
        at += 2;
      } else if (k == "textsize") s = font_number(&Font::text_size);
      else if (k == "weight") s = font_number(&Font::weight);
      else if (k == "charset") s = font_number(&Font::char_set);
      else if (k == "pitch") s = font_number(&Font::pitch);
      else if (k == "dataobject" && data_object) {
        // Reached only for controls: a window passes no place for the name, so there the key ends
        // up as an unknown attribute.
        Result<std::string> name = Name(line, tokens, at + 1, "data object");
        if (!name.ok()) return name.status();
        *data_object = *name;
        at += 2;
      } else {
        return Error(line, "unknown attribute '" + k + "'");
      }
      // Covers the branches that only set the status; the others have returned their errors
      // themselves.
      if (!s.ok()) return s;
    }
    return Status::Ok();
  }

  Status ParseWindow(int line, const std::vector<DefinitionToken>& tokens) {
    if (seen_window_) return Error(line, "second 'window' line");
    if (!window_.controls.empty()) return Error(line, "the 'window' line must come before the controls");
    seen_window_ = true;
    Result<std::string> name = Name(line, tokens, 1, "window name");
    if (!name.ok()) return name.status();
    window_.name = *name;
    if (tokens.size() < 3 || tokens[2].quoted || tokens[2].text != "ancestor") {
      return Error(line, "expected 'ancestor <class>' after the window name");
    }
    Result<std::string> ancestor = Name(line, tokens, 3, "ancestor");
    if (!ancestor.ok()) return ancestor.status();
    window_.ancestor = *ancestor;
    Result<std::uint16_t> number = ClassNumber(line, tokens, 4);
    if (!number.ok()) return number.status();
    window_.class_number = *number;
    // Tokens 0 to 5 are the keyword, name, 'ancestor', ancestor's name, 'class' and number, so
    // attributes start at 6.
    return ParseAttributes(line, tokens, 6, window_.attributes, nullptr);
  }

  Status ParseControl(int line, const std::vector<DefinitionToken>& tokens) {
    if (!seen_window_) return Error(line, "a control before the 'window' line");
    // Built apart from the window and appended after the last check, so a faulty line adds no
    // control.
    ControlDefinition control;
    Result<std::string> name = Name(line, tokens, 1, "control name");
    if (!name.ok()) return name.status();
    if (window_.FindControl(*name)) return Error(line, "control '" + *name + "' is declared twice");
    control.name = *name;
    Result<std::string> class_name = Name(line, tokens, 2, "control class");
    if (!class_name.ok()) return class_name.status();
    control.class_name = *class_name;
    Result<std::uint16_t> number = ClassNumber(line, tokens, 3);
    if (!number.ok()) return number.status();
    control.class_number = *number;
    // In "control cb_1 erp_commandbutton class 2 x 10" the class number is token 4, and the
    // attributes start at token 5 with "x".
    if (Status s = ParseAttributes(line, tokens, 5, control.attributes, &control.data_object); !s.ok()) return s;
    const bool row_set_control = control.class_name == "rowset";
    // Has to wait for the attribute loop, since the dataobject may stand anywhere among the
    // attributes.
    if (row_set_control && control.data_object.empty()) return Error(line, "a rowset control needs a dataobject");
    if (!row_set_control && !control.data_object.empty()) {
      return Error(line, "only a rowset control has a dataobject");
    }
    window_.controls.push_back(std::move(control));
    return Status::Ok();
  }

  bool seen_window_ = false;
  WindowDefinition window_;
  std::set<std::uint16_t> class_numbers_;
};

}  // namespace

// Makes a new parser for each call, so class numbers used in one text don't count as taken in the
// next.
Result<WindowDefinition> ParseWindowDefinition(std::string_view text, std::string_view source_name) {
  return Parser(source_name).Parse(text);
}

}  // namespace ys007
