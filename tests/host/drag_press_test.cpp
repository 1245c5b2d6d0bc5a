/*
 * Replays pointer events into a DragPresses and then asks it whether a window move may start. The
 * decision rests on two sources: the events seen so far, and the button state the system reports
 * at the moment of the request, which may be unknown. Each row of the table gives both, with the
 * expected answer and, for a move, the time of the press it must start from.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "window/drag_press.hpp"

namespace wexo::window {
namespace {

using Kind = PointerEvent::Kind;
using Answer = DragDecision::Answer;

// Only the button, time and x vary between cases; y stays 20. The x of 50 in one case sets a
// second press apart from the first.
PointerEvent press(unsigned button, std::uint32_t time, int x = 10) { return {Kind::press, button, x, 20, time}; }
PointerEvent release(unsigned button, std::uint32_t time) { return {Kind::release, button, 0, 0, time}; }
// A double press follows an ordinary press with the same time in the cases below, so one physical
// press reaches the tracker as two events.
PointerEvent double_press(std::uint32_t time) { return {Kind::double_press, 1, 10, 20, time}; }

const char* name(Answer answer) {
  switch (answer) {
    case Answer::move:
      return "move";
    case Answer::press_over:
      return "press over";
    case Answer::no_press:
      return "no press";
  }
  // Reached only by a value outside the enumerators, which the switch covers without a default.
  return "?";
}

TEST(DragPresses, AMoveStartsOnlyWithAPrimaryPressStillHeld) {
  struct Case {
    const char* name;
    std::vector<PointerEvent> events;  // what the view saw before the page's request came
    // Empty means the system can't tell, and then the events alone decide.
    std::optional<bool> held_now;      // the pointer's primary button now, where the system tells
    Answer answer;
    std::uint32_t press_time = 0;  // of the press moved with
  };
  // Either source can rule a move out. With press 100 and release 104 seen, a reported "held"
  // still gives press_over, since the button may be down for something else. With only press 100
  // seen, a reported "not held" gives press_over too. Events of button 3 neither end a primary
  // press nor count as one.
  const Case cases[] = {
      {"a press still held moves", {press(1, 100)}, true, Answer::move, 100},
      {"a press held, the pointer's state unknown, moves", {press(1, 100)}, std::nullopt, Answer::move, 100},
      {"a quick click: the release came before the request", {press(1, 100), release(1, 104)}, true,
       Answer::press_over},
      {"a quick click, the pointer's state unknown", {press(1, 100), release(1, 104)}, std::nullopt,
       Answer::press_over},
      {"the pointer says released before its event came", {press(1, 100)}, false, Answer::press_over},
      {"a second press held moves with the second press", {press(1, 100), release(1, 104), press(1, 300, 50)}, true,
       Answer::move, 300},
      {"a second press released too", {press(1, 100), release(1, 104), press(1, 300), release(1, 310)}, true,
       Answer::press_over},
      {"a real drag: the primary press held while another button clicks",
       {press(1, 100), press(3, 150), release(3, 160)}, true, Answer::move, 100},
      {"another button held after the primary one's release", {press(1, 100), release(1, 104), press(3, 150)}, true,
       Answer::press_over},
      {"another button's press alone", {press(3, 150)}, true, Answer::no_press},
      {"nothing pressed yet", {}, std::nullopt, Answer::no_press},
      {"the second press of a double-click, held",
       {press(1, 100), release(1, 104), press(1, 200), double_press(200)}, true, Answer::move, 200},
      {"a double-click ended", {press(1, 100), release(1, 104), press(1, 200), double_press(200), release(1, 204)},
       true, Answer::press_over},
  };
  for (const auto& c : cases) {
    // A new tracker for each case, because it remembers the presses it has seen.
    DragPresses presses;
    for (const auto& event : c.events) presses.seen(event);
    const auto decision = presses.decide(c.held_now);
    EXPECT_STREQ(name(decision.answer), name(c.answer)) << c.name;
    // The press is compared only when a move was both expected and given; a wrong answer has
    // already been reported above.
    if (c.answer == Answer::move && decision.answer == Answer::move) {
      EXPECT_EQ(decision.press.button, DragPresses::kPrimaryButton) << c.name;
      EXPECT_EQ(decision.press.time, c.press_time) << c.name;
    }
  }
}

}  // namespace
}  // namespace wexo::window
