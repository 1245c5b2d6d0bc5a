// Reads YAML back into a JSON-like tree for comparisons: double-quoted scalars become strings, plain scalars
// must be booleans or integers (the writer quotes every string).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "lib/error.hpp"
#include "lib/unicode.hpp"

namespace wexo::testing {

inline ordered_json yaml_to_tree(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map: {
      ordered_json obj = ordered_json::object();
      for (const auto& item : node) obj[item.first.as<std::string>()] = yaml_to_tree(item.second);
      return obj;
    }
    case YAML::NodeType::Sequence: {
      ordered_json arr = ordered_json::array();
      for (const auto& item : node) arr.push_back(yaml_to_tree(item));
      return arr;
    }
    case YAML::NodeType::Scalar: {
      const auto text = node.Scalar();
      if (node.Tag() == "!") return text;  // quoted
      if (text == "true") return true;
      if (text == "false") return false;
      try {
        std::size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used == text.size()) return v;
      } catch (...) {
      }
      ADD_FAILURE() << "plain scalar that is no boolean or integer: " << text;
      return "<plain>" + text;
    }
    default:
      return nullptr;
  }
}

inline ordered_json parse_yaml(const std::string& text) { return yaml_to_tree(YAML::Load(text)); }

// The byte offset of the first character that a strict YAML 1.2 reader would not take raw as this text, or
// nothing. Allowed raw: LF and the printable set, less U+0085, U+2028 and U+2029 (read as line breaks by
// some readers) and the byte-order mark U+FEFF. Tabs and CR have their escapes in this document.
inline std::optional<std::size_t> first_non_raw_char(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const auto cp = unicode::next_code_point(text, pos);
    if (!cp) return at;
    const char32_t c = *cp;
    const bool printable = c == 0x0A || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
                           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!printable || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return at;
  }
  return std::nullopt;
}

}  // namespace wexo::testing
