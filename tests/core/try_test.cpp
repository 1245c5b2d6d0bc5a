/*
 * Checks the TRY macro, which yields the value of a result inside an expression or returns its
 * error from the enclosing function. Small helpers use it on plain values, statuses without a
 * value, move-only values, pointers and results with a different error type. One counter, shared
 * by the helpers and reset by the test, shows that an expression runs once and that nothing runs
 * after a failure.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib/error.hpp"

namespace wexo {
namespace {

// Counts calls to number and step together. The test resets it before add_numbers and reads it
// right after, so the calls made later by run_steps do not disturb the check.
int g_calls = 0;

Result<int> number(bool ok) {
  ++g_calls;
  if (!ok) return fail("NUMBER", "no number");
  return 7;
}

Status step(bool ok) {
  ++g_calls;
  if (!ok) return fail("STEP", "step failed");
  return {};
}

// Each function runs two steps and records how far it got, so a case sees both the result and whether the
// second step ran after a failed first one.
Result<int> add_numbers(bool first, bool second, int& reached) {
  const int a = TRY(number(first));
  reached = 1;
  const int b = TRY(number(second));
  reached = 2;
  return a + b;
}

Status run_steps(bool first, bool second, int& reached) {
  // A Status holds no value, so TRY stands here as a statement and matters only for its early
  // return.
  TRY(step(first));
  reached = 1;
  TRY(step(second));
  reached = 2;
  return {};
}

TEST(Try, PassesTheFirstErrorUpAndStops) {
  struct Case {
    bool first, second;
    const char* error_code;  // nullptr: success
    int reached;
  };
  const Case cases[] = {
      {true, true, nullptr, 2},
      {false, true, "NUMBER", 0},
      {true, false, "NUMBER", 1},
  };
  for (const auto& c : cases) {
    int reached = 0;
    g_calls = 0;
    auto sum = add_numbers(c.first, c.second, reached);
    EXPECT_EQ(reached, c.reached);
    // reached stays 0 only when the first call failed, so one call was made. It is 1 when the
    // second call ran and failed, and 2 when both passed: two calls either way.
    EXPECT_EQ(g_calls, c.reached == 0 ? 1 : 2) << "each expression runs once, none after a failure";
    if (c.error_code) {
      ASSERT_FALSE(sum);
      EXPECT_EQ(sum.error().code, c.error_code);
    } else {
      ASSERT_TRUE(sum);
      EXPECT_EQ(*sum, 14);
    }

    reached = 0;
    auto status = run_steps(c.first, c.second, reached);
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(status.has_value(), c.error_code == nullptr);
    if (!status) {
      // run_steps fails in the same rows as add_numbers but with its own code, so the table's
      // error_code serves here only to tell success from failure.
      EXPECT_EQ(status.error().code, "STEP");
    }
  }
}

Result<std::unique_ptr<int>> boxed(int v) { return std::make_unique<int>(v); }

// The int is copied into the result while the temporary pointer still owns it.
Result<int> unbox_prvalue() { return *TRY(boxed(3)); }

// held is the caller's variable, and TRY moves the pointer out of it. Afterwards held still counts
// as a success, but its pointer is null.
Result<int> unbox_lvalue(Result<std::unique_ptr<int>>& held) {
  auto taken = TRY(held);
  return *taken;
}

TEST(Try, MovesMoveOnlyValuesOutOfPrvaluesAndLvalues) {
  EXPECT_EQ(unbox_prvalue(), 3);

  Result<std::unique_ptr<int>> held = boxed(5);
  EXPECT_EQ(unbox_lvalue(held), 5);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, nullptr) << "the value was moved, not copied";
}

Result<const int*> find(const int* p) {
  if (!p) return fail("MISSING", "nothing there");
  return p;
}

// A null argument leaves through the error of find, so the dereference is reached only with a real
// pointer.
Result<int> read_through(const int* p) { return *TRY(find(p)); }

// Any std::expected works, with the error type of the enclosing function.
std::expected<int, std::string> text_errors(std::expected<int, std::string> in) { return TRY(in) + 1; }

TEST(Try, PointersAndOtherErrorTypes) {
  const int n = 9;
  EXPECT_EQ(read_through(&n), 9);
  EXPECT_EQ(read_through(nullptr).error().code, "MISSING");

  // The plain 1 converts to a successful result and comes back as 2; the error below passes
  // through unchanged, still a string.
  EXPECT_EQ(text_errors(1), 2);
  EXPECT_EQ(text_errors(std::unexpected(std::string("bad"))).error(), "bad");
}

}  // namespace
}  // namespace wexo
