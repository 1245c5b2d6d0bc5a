#include "mihomo_config/yaml_writer.hpp"

#include <exception>

#include <yaml-cpp/yaml.h>

namespace wexo::mihomo_config {
namespace {

void emit(YAML::Emitter& out, const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::object:
      out << YAML::BeginMap;
      for (const auto& [key, item] : value.items()) {
        out << YAML::Key << key << YAML::Value;
        emit(out, item);
      }
      out << YAML::EndMap;
      break;
    case ordered_json::value_t::array:
      out << YAML::BeginSeq;
      for (const auto& item : value) emit(out, item);
      out << YAML::EndSeq;
      break;
    case ordered_json::value_t::string:
      out << YAML::DoubleQuoted << value.get_ref<const std::string&>();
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

}  // namespace

std::expected<std::string, std::string> write_yaml(const ordered_json& document) {
  try {
    YAML::Emitter out;
    emit(out, document);
    if (!out.good()) return std::unexpected(out.GetLastError());
    std::string text = out.c_str();
    text += '\n';
    return text;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace wexo::mihomo_config
