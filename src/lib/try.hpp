// TRY(expr): pass an error up in one word. `expr` (anything with `!r`, `r.error()` and `*r`, such as Result<T>
// or Status) is evaluated once; on failure the enclosing function returns std::unexpected(error), else the
// whole TRY is the value, moved out (nothing for Status). The enclosing function must return a
// std::expected with the same error type, so a lambda that returns something else cannot use it.
// Built on GCC's statement expressions; where the error is changed on its way up, spell the check out.
#pragma once

#include <expected>
#include <utility>

#define TRY(...)                                                     \
  ({                                                                 \
    auto&& wexo_try_result_ = (__VA_ARGS__);                         \
    if (!wexo_try_result_) [[unlikely]]                              \
      return std::unexpected(std::move(wexo_try_result_.error()));   \
    *std::move(wexo_try_result_);                                    \
  })
