/*
 * Builds the list aside and moves it out at the end, so a wrong element returns an error with the
 * caller's vector unchanged; an empty array clears it.
 */
#include "nodeapi/record_readers.hpp"

#include "lib/json_strict.hpp"

namespace wexo::nodeapi {

std::string read_string_list(const json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return json_strict::invalid_type(value, "a sequence");
  std::vector<std::string> items;
  items.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return json_strict::invalid_type(item, "a string");
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return {};
}

}  // namespace wexo::nodeapi
