/*
 * Parses JSON text into a value and reads single values into C++ fields, with short texts for
 * errors. parse feeds the text to Builder, which grows the tree through a stack of open containers
 * and leaves a mark in an object that repeats a key; the record decoder looks for that mark and
 * forget_repeated_keys strips it. The read_* functions share one contract: an empty string means
 * success, and after an error the output is unchanged.
 */
#include "lib/json_strict.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "lib/json_text.hpp"

namespace wexo::json_strict {
namespace {

// Also bounds the recursion of forget_repeated_keys over a parsed value.
constexpr std::size_t kMaxDepth = 256;

// " at line L column C" of the byte the reader stopped at (`consumed` bytes read, that one included);
// columns count bytes.
std::string where(std::string_view text, std::size_t consumed) {
  const std::size_t at = std::min(consumed == 0 ? 0 : consumed - 1, text.size());
  const auto before = text.substr(0, at);
  const auto line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto line_start = before.rfind('\n');
  const auto column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The reader's own words for what went wrong, without the text it read: its messages end in
// "; last read: '<token>'", and the token may be a secret cut short (an account key, a node's uuid).
std::string syntax_error_text(std::string_view text, std::size_t position, const std::string& last_token,
                              const nlohmann::detail::exception& ex) {
  const std::string_view message = ex.what();
  std::string kind = "invalid JSON";
  // The part ahead of "syntax error" is dropped: it carries the reader's own error id and
  // position, and where() adds the position again.
  if (const auto start = message.find("syntax error"); start != std::string_view::npos) {
    const auto rest = message.substr(start);
    // The token is matched whole instead of searching for its closing quote, because it may
    // contain quotes itself. If the match fails, everything from the marker on is left out.
    const std::string quoted = "; last read: '" + last_token + "'";
    const auto cut = rest.find("; last read: '");
    kind = std::string(rest.substr(0, cut));
    // What follows the quoted token ("; expected ...") is the reader's own text again.
    if (cut != std::string_view::npos && rest.substr(cut, quoted.size()) == quoted) {
      kind += rest.substr(cut + quoted.size());
    }
  } else if (ex.id == 406) {
    // Id 406 is the reader's error for a number too large to store; its message quotes the number,
    // so fixed words replace it.
    kind = "number overflow";
  }
  return kind + where(text, position);
}

// Builds the value like nlohmann's own DOM parser, but notes repeated keys instead of silently keeping the
// last one, refuses very deep nesting, and never throws.
class Builder : public nlohmann::json_sax<json> {
 public:
  Builder(json& root, std::string_view text) : root_(root), text_(text) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    json& obj = *stack_.back();
    // The earlier value is already in the object when its key comes again, so contains() is enough
    // to notice it. {"a":1,"a":2,"a":3} ends with a = 3 and the mark ["a","a"].
    if (obj.contains(k)) {
      auto& marks = obj[std::string(kRepeatedKeys)];
      if (marks.is_null()) marks = json::array();
      marks.push_back(k);
    }
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) override {
    return fail(syntax_error_text(text_, position, last_token, ex));
  }

  const std::string& error() const { return error_; }

 private:
  // Stores a value where the innermost open container expects it: as the root when none is open,
  // at the end of an array, or under key_ in an object. The returned address is what open() puts
  // on the stack.
  json* place(json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[key_];
    // Replaces the earlier value of a repeated key as a whole; two objects under the same key are
    // not merged.
    slot = std::move(v);
    return &slot;
  }
  bool put(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& v) {
    // Checked before the push, so 256 open containers are accepted and the 257th is refused.
    if (stack_.size() >= kMaxDepth) return fail("nesting is deeper than " + std::to_string(kMaxDepth) + " levels");
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail(std::string why) {
    // The first reason is kept; the false result makes the reader stop.
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // Root and text belong to the caller and must outlive the builder.
  json& root_;
  std::string_view text_;
  // The open containers, innermost last. A container gains children only while it is on top, so an
  // array that moves its elements as it grows never moves one that is on the stack.
  std::vector<json*> stack_;
  // One pending key serves all levels: the value after it is placed, or its container opened,
  // before another key can arrive.
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<json, std::string> parse(std::string_view text) {
  // The reader would skip the mark silently, so it has to be refused before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("a byte-order mark is not allowed"));
  json root;
  Builder builder(root, text);
  bool ok = false;
  try {
    // The final true makes the reader refuse anything but white space after the value.
    ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  } catch (const std::exception&) {
    return std::unexpected(std::string("invalid JSON"));  // the reader's own text may quote the input
  }
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return root;
}

// Visits the whole tree, since a nested object carries its own mark. Decode first where repeats
// matter: without the marks, decode can no longer refuse a repeated field.
void forget_repeated_keys(json& value) {
  if (value.is_object()) {
    value.erase(std::string(kRepeatedKeys));
    for (auto& [_, child] : value.items()) forget_repeated_keys(child);
  } else if (value.is_array()) {
    for (auto& child : value) forget_repeated_keys(child);
  }
}

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string";  // never its text: it may be a secret in the wrong place
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string element_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

std::string read_string(const json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return {};
}

std::string read_optional_string(const json& value, std::optional<std::string>& out) {
  // An explicit null clears the value, while a field missing from an object is skipped by decode
  // and keeps its default.
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_string()) return invalid_type(value, "a string or null");
  out = value.get<std::string>();
  return {};
}

std::string read_bool(const json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return {};
}

std::string read_u64(const json& value, std::uint64_t& out) {
  // Tested first because is_number_integer is true for unsigned values too: 18446744073709551615
  // would read as -1 in the signed branch.
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return {};
  }
  if (value.is_number_integer()) {  // values built in code are signed even when they are not negative
    const auto v = value.get<std::int64_t>();
    if (v < 0) return "invalid value: " + describe(value) + ", expected u64";
    out = static_cast<std::uint64_t>(v);
    return {};
  }
  return invalid_type(value, "u64");
}

std::string read_i64(const json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    // 9223372036854775808 is one past INT64_MAX and parses as unsigned; the cast below would make
    // it negative.
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return "invalid value: " + describe(value) + ", expected i64";
    out = static_cast<std::int64_t>(v);
    return {};
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return {};
  }
  return invalid_type(value, "i64");
}

std::string read_enum(const json& value, std::span<const std::string_view> names, std::size_t& index) {
  const std::string* text = nullptr;
  if (value.is_string()) {
    text = &value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    // The size test comes first, so begin() is not used on an empty object. A repeated key adds
    // the mark as a second member, so {"a":null,"a":null} is refused as parsed.
    if (value.size() != 1 || !value.begin().value().is_null()) return invalid_type(value, "an enum variant");
    text = &value.begin().key();
  } else {
    return invalid_type(value, "an enum variant");
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (*text == names[i]) {
      index = i;
      return {};
    }
  }
  // The message quotes the text it was given; compact keeps invalid UTF-8 in it from throwing.
  std::string err = "unknown variant " + json_text::compact(json(*text)) +
                    ", expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) err += ", ";
    err += '`';
    err += names[i];
    err += '`';
  }
  return err;
}

}  // namespace wexo::json_strict
