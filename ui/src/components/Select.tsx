// Drop-down list box, opened in a layer of its own in the document body.
import { useCallback, useEffect, useId, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { busyControl } from "./busyControl";
import { cn } from "./cn";
import { canTakeFocus } from "./focusable";
import { focusNear } from "./focusGuard";
import { Icon } from "./Icon";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps {
  value: string;
  options: SelectOption[];
  disabled?: boolean;
  /** A change runs: the trigger keeps the focus but does not open. */
  busy?: boolean;
  className?: string;
  onValueChange?: (value: string) => void;
  "aria-label"?: string;
  id?: string;
}

interface MenuPosition {
  left: number;
  width: number;
  maxHeight: number;
  top?: number;
  bottom?: number;
  upward: boolean;
}

export function computeMenuPosition(trigger: DOMRect, windowHeight: number): MenuPosition {
  const roomBelow = windowHeight - trigger.bottom - 8;
  const roomAbove = trigger.top - 8;
  const upward = roomBelow < 120 && roomAbove > roomBelow;
  const maxHeight = Math.max(120, upward ? roomAbove : roomBelow);
  return upward
    ? { left: trigger.left, width: trigger.width, maxHeight, bottom: windowHeight - trigger.top + 6, upward }
    : { left: trigger.left, width: trigger.width, maxHeight, top: trigger.bottom + 6, upward };
}

export function Select({ value, options, disabled, busy = false, className, onValueChange, ...rest }: SelectProps) {
  const listId = useId();
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<MenuPosition | null>(null);
  const [active, setActive] = useState(-1);
  const selectedIndex = options.findIndex((option) => option.value === value);
  const selected = selectedIndex >= 0 ? options[selectedIndex] : undefined;
  const unavailable = disabled || busy;

  const close = useCallback((focusTrigger: boolean) => {
    setOpen(false);
    setPosition(null);
    setActive(-1);
    if (focusTrigger) triggerRef.current?.focus();
  }, []);

  // Closed by something other than a choice or a key (a lost window focus, a resize, a scroll, becoming
  // unavailable): the list goes, and with it the focus it held, which would fall to the page body outside
  // any dialog. It goes back to the trigger, as after Escape, without scrolling to it; a disabled
  // trigger hands it to its nearest control.
  const closeAside = useCallback(() => {
    const held = listRef.current?.contains(document.activeElement) ?? false;
    close(false);
    const trigger = triggerRef.current;
    if (!held || !trigger) return;
    if (canTakeFocus(trigger)) trigger.focus({ preventScroll: true });
    else focusNear(trigger);
  }, [close]);

  const openMenu = () => {
    if (unavailable || !triggerRef.current) return;
    setPosition(computeMenuPosition(triggerRef.current.getBoundingClientRect(), window.innerHeight));
    setActive(selectedIndex >= 0 ? selectedIndex : 0);
    setOpen(true);
  };

  const choose = (index: number) => {
    const option = options[index];
    if (!option) return;
    if (option.value !== value) onValueChange?.(option.value);
    close(true);
  };

  useEffect(() => {
    if (unavailable && open) closeAside();
  }, [unavailable, open, closeAside]);

  useEffect(() => {
    if (!open) return undefined;
    listRef.current?.focus();
    const onPointer = (event: Event) => {
      const target = event.target as Node | null;
      if (target && (listRef.current?.contains(target) || triggerRef.current?.contains(target))) return;
      close(false);
    };
    const onClose = () => closeAside();
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("resize", onClose);
    // The click that opened the list may have scrolled the trigger into view; that scroll event
    // arrives a frame later and must not close the list it opened.
    let settled = false;
    const frame = requestAnimationFrame(() => {
      settled = true;
    });
    const onScroll = (event: Event) => {
      if (!settled && event.target instanceof Node && event.target.contains(triggerRef.current)) return;
      closeAside();
    };
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("blur", onClose);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("resize", onClose);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("blur", onClose);
    };
  }, [open, close, closeAside]);

  const onTriggerKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (open) return;
    if (["ArrowDown", "ArrowUp", "Enter", " "].includes(event.key)) {
      event.preventDefault();
      openMenu();
    }
  };

  const onListKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const last = options.length - 1;
    switch (event.key) {
      case "Escape":
        event.stopPropagation();
        event.nativeEvent.stopImmediatePropagation();
        event.preventDefault();
        close(true);
        return;
      case "ArrowDown":
        event.preventDefault();
        setActive((i) => Math.min(last, i + 1));
        return;
      case "ArrowUp":
        event.preventDefault();
        setActive((i) => Math.max(0, i - 1));
        return;
      case "Home":
        event.preventDefault();
        setActive(0);
        return;
      case "End":
        event.preventDefault();
        setActive(last);
        return;
      case "Enter":
      case " ":
        event.preventDefault();
        choose(active);
        return;
      case "Tab":
        // The list sits at the end of the page: the browser moves the focus on from the trigger,
        // so that Tab continues in the dialog around it.
        close(true);
        return;
      default:
    }
  };

  const style: CSSProperties | undefined = position
    ? { top: position.top, bottom: position.bottom, left: position.left, width: position.width, maxHeight: position.maxHeight }
    : undefined;

  return (
    <span className={cn("ui-select", className)}>
      <button
        ref={triggerRef}
        type="button"
        className="ui-select-trigger"
        disabled={disabled}
        {...busyControl(busy)}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => (open ? close(false) : openMenu())}
        onKeyDown={onTriggerKey}
        {...rest}
      >
        <span className="ui-select-value">{selected?.label ?? ""}</span>
        <Icon name="fa-chevron-down ui-select-icon" />
      </button>
      {open && position
        ? createPortal(
            <div
              ref={listRef}
              id={listId}
              role="listbox"
              className="ui-select-menu"
              data-placement={position.upward ? "top" : "bottom"}
              tabIndex={-1}
              style={style}
              onKeyDown={onListKey}
              // Something took the focus from the open list (a dialog opening over its own): the list goes.
              onBlur={(event) => {
                const to = event.relatedTarget;
                if (to instanceof Node && !listRef.current?.contains(to)) close(false);
              }}
            >
              {options.map((option, index) => (
                <button
                  key={option.value}
                  type="button"
                  role="option"
                  aria-selected={option.value === value}
                  className={cn("ui-select-option", { "is-active": index === active })}
                  onMouseEnter={() => setActive(index)}
                  onClick={() => choose(index)}
                >
                  <span>{option.label}</span>
                  {option.value === value && <Icon name="fa-check ui-select-check" />}
                </button>
              ))}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}
