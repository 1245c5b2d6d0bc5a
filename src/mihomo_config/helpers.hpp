// Small text and map helpers of the proxy entry rules.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace wexo::mihomo_config {

// Puts the text under the key, replacing a value already there.
void insert_str(json& map, std::string_view key, std::string_view text);
// Puts the trimmed text only when it is present and not blank.
void insert_optional_str(json& map, std::string_view key, const std::optional<std::string>& text);
void insert_optional_str(json& map, std::string_view key, std::optional<std::string_view> text);
// `password` = text, `udp` = true.
void insert_password_udp(json& entry, std::string_view text);

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text);
std::optional<std::string> non_empty_trimmed(std::optional<std::string_view> text);
// The first entry that is not blank, trimmed.
std::optional<std::string> first_non_empty(std::span<const std::string> texts);
// Exactly seven bytes equal to "reality" ignoring ASCII case; the text is not trimmed.
bool is_reality(std::string_view text);

// The rendered names other than the selected one, in order.
std::vector<std::string> other_proxy_names(std::span<const std::string> names, std::optional<std::string_view> selected);

}  // namespace wexo::mihomo_config
