// Which pointer press a window move starts with. The page asks for a move on a primary-button press in a drag
// region, and the request reaches the host after the page has run its handler: by then the button may be up
// again (a quick click, a touchpad tap, a busy page). A move begun then has no button to end it, so the window
// follows the pointer until the next click. The host feeds every press and release of its view here and moves
// only with a primary press that is still held.
#pragma once

#include <cstdint>
#include <optional>

namespace wexo::window {

struct PointerEvent {
  enum class Kind {
    press,
    double_press,  // sent after the second press of a double-click, besides that press; no press of its own
    triple_press,
    release,
  };
  Kind kind = Kind::press;
  unsigned button = 0;  // 1 is the primary button
  int x_root = 0, y_root = 0;
  std::uint32_t time = 0;  // the window system's time of the event
};

struct DragDecision {
  enum class Answer {
    move,        // begin the move with `press`
    press_over,  // the press has ended: no move
    no_press,    // no primary press was ever seen
  };
  Answer answer = Answer::no_press;
  PointerEvent press;  // the press to move with, when the answer is move
};

class DragPresses {
 public:
  static constexpr unsigned kPrimaryButton = 1;

  void seen(const PointerEvent& event);

  // primary_held_now: whether the pointer's primary button is down now, when the window system can tell. The
  // events seen so far may lag behind it; a move needs both to say the press is held.
  DragDecision decide(std::optional<bool> primary_held_now) const;

 private:
  std::optional<PointerEvent> press_;  // the last primary press
  bool held_ = false;                  // and no release of it since
};

}  // namespace wexo::window
