/*
 * Tracks the last primary press and whether it is still held, so that a move begins only with a
 * live press. Events must reach seen() in the order they happened.
 */
#include "window/drag_press.hpp"

namespace wexo::window {

void DragPresses::seen(const PointerEvent& event) {
  // Other buttons neither start nor end a primary press.
  if (event.button != kPrimaryButton) return;
  switch (event.kind) {
    case PointerEvent::Kind::press:
      press_ = event;
      held_ = true;
      break;
    case PointerEvent::Kind::release:
      held_ = false;
      break;
    case PointerEvent::Kind::double_press:
    case PointerEvent::Kind::triple_press:
      break;
  }
}

DragDecision DragPresses::decide(std::optional<bool> primary_held_now) const {
  if (!press_) return {DragDecision::Answer::no_press, {}};
  // An empty primary_held_now is not equal to false, so without an answer from the window system
  // held_ alone decides.
  if (!held_ || primary_held_now == false) return {DragDecision::Answer::press_over, {}};
  return {DragDecision::Answer::move, *press_};
}

}  // namespace wexo::window
