// The order of the account refreshes: each answer is judged by when it was asked for, not by when it
// arrives. The account service is asked without accountLock, so answers come back in any order.
#pragma once

#include <atomic>
#include <cstdint>

namespace wexo::state {

class AccountOrder {
 public:
  // A number larger than every one handed out before: taken just before reading the key, and again just
  // before asking the service.
  std::uint64_t take() { return next_.fetch_add(1) + 1; }

  // The rest is read and written under accountLock.

  // Whether an answer asked for at `asked`, with the key read after `key_read`, may be stored: the key has
  // not been written since it was read, and what is stored was not asked for later.
  bool may_store(std::uint64_t key_read, std::uint64_t asked) const {
    return key_written_ < key_read && stored_ask_ <= asked;
  }
  // account-cache.json now holds the answer asked for at `asked`.
  void stored(std::uint64_t asked) { stored_ask_ = asked; }
  // The key was written (with the account that belongs to it): every answer asked for until now is older.
  void key_written() {
    key_written_ = take();
    stored_ask_ = key_written_;
  }

 private:
  std::atomic<std::uint64_t> next_{0};
  std::uint64_t key_written_ = 0;
  std::uint64_t stored_ask_ = 0;
};

}  // namespace wexo::state
