// Strict JSON: parsing that keeps track of repeated keys, and one table-driven record decoder.
//
// Records are decoded from an object (keys matched exactly, unknown keys skipped, a repeated known key
// refused, a missing required key refused) or from an array that lists the fields in declared order.
// Errors are short texts ("missing field `key`") that callers put into their AppError details.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace wexo::json_strict {

// An object whose text repeated a key gets this member (an array of the repeated names; the last value of
// each key is kept). It cannot come from JSON text: the parser refuses invalid UTF-8.
inline constexpr std::string_view kRepeatedKeys = "\xFF" "repeated";

// Parses a whole text: no byte-order mark, nothing after the value, nesting capped. An error says what and
// where (" at line L column C"), never the text read: that may hold an account key or a node's uuid.
std::expected<json, std::string> parse(std::string_view text);

// Drops the repeated-key marks (last value wins) so a value can be kept or written as it is.
void forget_repeated_keys(json& value);

// "string" (without its text), "integer `5`", "null", "map", ... for error texts.
std::string describe(const json& value);
std::string invalid_type(const json& value, std::string_view expected);

template <class T>
struct Field {
  std::string_view name;
  bool required;
  // Reads the value (null included) into the record; returns an error text, empty when it succeeded.
  std::string (*read)(const json& value, T& out);
};

template <class T>
struct Record {
  std::string_view name;          // "struct KeyPayload"
  std::span<const Field<T>> fields;
  std::size_t min_array_length;   // shorter array forms are refused; missing trailing fields keep defaults
};

std::string element_count(std::size_t n);  // "1 element", "7 elements"

template <class T>
std::expected<T, std::string> decode(const Record<T>& record, const json& value, T out = T{}) {
  const auto field_error = [](std::string_view field, const std::string& why) {
    return std::string("field `").append(field).append("`: ").append(why);
  };
  if (value.is_object()) {
    const auto repeated = value.find(std::string(kRepeatedKeys));
    for (const auto& field : record.fields) {
      if (repeated != value.end()) {
        for (const auto& name : *repeated) {
          if (name.get_ref<const std::string&>() == field.name) {
            return std::unexpected(std::string("duplicate field `").append(field.name).append("`"));
          }
        }
      }
      const auto it = value.find(field.name);
      if (it == value.end()) {
        if (field.required) return std::unexpected(std::string("missing field `").append(field.name).append("`"));
        continue;
      }
      if (auto err = field.read(*it, out); !err.empty()) return std::unexpected(field_error(field.name, err));
    }
    return out;
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n < record.min_array_length) {
      return std::unexpected("invalid length " + std::to_string(n) + ", expected " + std::string(record.name) +
                             " with " + element_count(record.fields.size()));
    }
    if (n > record.fields.size()) {
      return std::unexpected("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    }
    for (std::size_t i = 0; i < n; ++i) {
      const auto& field = record.fields[i];
      if (auto err = field.read(value[i], out); !err.empty()) return std::unexpected(field_error(field.name, err));
    }
    return out;
  }
  return std::unexpected(invalid_type(value, record.name));
}

template <class T>
std::expected<T, std::string> decode_text(const Record<T>& record, std::string_view text, T out = T{}) {
  auto value = TRY(parse(text));
  return decode(record, value, std::move(out));
}

// Field readers shared by the records.
std::string read_string(const json& value, std::string& out);
std::string read_optional_string(const json& value, std::optional<std::string>& out);
std::string read_bool(const json& value, bool& out);
std::string read_u64(const json& value, std::uint64_t& out);
std::string read_i64(const json& value, std::int64_t& out);

// An enum from its text, or from an object with that text as its only key and null as the value.
std::string read_enum(const json& value, std::span<const std::string_view> names, std::size_t& index);

}  // namespace wexo::json_strict
