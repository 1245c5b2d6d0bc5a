#include "mihomo_config/yaml_writer.hpp"

#include <exception>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "mihomo_config/yaml_scalar.hpp"

namespace wexo::mihomo_config {
namespace {

// The emitter lays out the document; each string goes in as a numbered stand-in ("0", "1", ...) that is
// replaced afterwards by the scalar written with our escapes. The emitter's own escaping lets DEL and the
// Unicode line separators through raw.
void emit(YAML::Emitter& out, const ordered_json& value, std::vector<const std::string*>& strings) {
  switch (value.type()) {
    case ordered_json::value_t::object:
      out << YAML::BeginMap;
      for (const auto& [key, item] : value.items()) {
        out << YAML::Key << key << YAML::Value;
        emit(out, item, strings);
      }
      out << YAML::EndMap;
      break;
    case ordered_json::value_t::array:
      out << YAML::BeginSeq;
      for (const auto& item : value) emit(out, item, strings);
      out << YAML::EndSeq;
      break;
    case ordered_json::value_t::string:
      out << YAML::DoubleQuoted << std::to_string(strings.size());
      strings.push_back(&value.get_ref<const std::string&>());
      break;
    case ordered_json::value_t::boolean:
      out << value.get<bool>();
      break;
    case ordered_json::value_t::number_integer:
      out << value.get<std::int64_t>();
      break;
    case ordered_json::value_t::number_unsigned:
      out << value.get<std::uint64_t>();
      break;
    case ordered_json::value_t::number_float:
      out << value.get<double>();
      break;
    default:
      out << YAML::Null;
      break;
  }
}

// Puts the scalars in place of the stand-ins, which must come in order and be the only quotes in the text.
std::expected<std::string, std::string> fill_scalars(std::string_view laid_out,
                                                     const std::vector<const std::string*>& strings) {
  std::string text;
  text.reserve(laid_out.size());
  std::size_t next = 0;
  std::size_t pos = 0;
  while (true) {
    const auto open = laid_out.find('"', pos);
    if (open == std::string_view::npos) break;
    const auto close = laid_out.find('"', open + 1);
    if (close == std::string_view::npos || next >= strings.size() ||
        laid_out.substr(open + 1, close - open - 1) != std::to_string(next)) {
      return std::unexpected(std::string("unexpected quoted text in the emitter's output"));
    }
    auto scalar = double_quoted_scalar(*strings[next]);
    if (!scalar) return std::unexpected(std::string("a text is not valid UTF-8"));
    text.append(laid_out.substr(pos, open - pos));
    text += *scalar;
    pos = close + 1;
    ++next;
  }
  if (next != strings.size()) return std::unexpected(std::string("a string is missing from the emitter's output"));
  text.append(laid_out.substr(pos));
  return text;
}

}  // namespace

std::expected<std::string, std::string> write_yaml(const ordered_json& document) {
  try {
    YAML::Emitter out;
    std::vector<const std::string*> strings;
    emit(out, document, strings);
    if (!out.good()) return std::unexpected(out.GetLastError());
    auto text = fill_scalars(out.c_str(), strings);
    if (!text) return text;
    *text += '\n';
    return text;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace wexo::mihomo_config
