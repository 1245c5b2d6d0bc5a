/*
 * Maps a JSON value to a flag by its stored type; only malformed text is an error.
 */
#include "nodeapi/lenient_bool.hpp"

#include "lib/ascii.hpp"
#include "lib/json_strict.hpp"
#include "lib/unicode.hpp"

namespace wexo::nodeapi {

bool lenient_bool_from_value(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::number_unsigned: return value.get<std::uint64_t>() == 1;
    // Covers values held as signed integers, such as one built in code from an int.
    case json::value_t::number_integer: return value.get<std::int64_t>() == 1;
    case json::value_t::string: {
      const auto text = unicode::trim(value.get_ref<const std::string&>());
      // A single character can only match "1"; longer text is compared with the word, so "01" is
      // false.
      if (text.size() == 1) return text == "1";
      return ascii::iequals(text, "true");
    }
    default: return false;
  }
}

std::expected<bool, std::string> lenient_bool_from_json(std::string_view text) {
  auto value = TRY(json_strict::parse(text));
  return lenient_bool_from_value(value);
}

}  // namespace wexo::nodeapi
