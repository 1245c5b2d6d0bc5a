// The tray's fixed texts in the five languages it speaks.
#pragma once

#include <string_view>

namespace wexo::tray {

// The text of `key` in `locale` ("zh", "ru", "es", "pt"; anything else reads as English). A key outside the
// table gives the empty text. Hands out a view of a constant: no allocation.
std::string_view tray_text(std::string_view locale, std::string_view key) noexcept;

// The label of a mode text: "mode.global" and "mode.split" have their own, every other text reads as smart.
std::string_view mode_label(std::string_view locale, std::string_view mode) noexcept;

}  // namespace wexo::tray
