// Reads YAML back into a JSON-like tree for comparisons: double-quoted scalars become strings, plain scalars
// must be booleans or integers (the writer quotes every string).
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "lib/error.hpp"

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

}  // namespace wexo::testing
