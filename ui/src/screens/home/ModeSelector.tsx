import { useEffect, useRef, type KeyboardEvent } from "react";
import { busyControl } from "../../components/busyControl";
import { Icon } from "../../components/Icon";
import { isKeyRepeat } from "../../components/keyPresses";
import type { Translate } from "../shared/types";

export const MODES = [
  { mode: "split", icon: "fa-shuffle", text: "mode_rule" },
  { mode: "smart", icon: "fa-wand-magic-sparkles", text: "mode_smart" },
  { mode: "global", icon: "fa-globe", text: "mode_global" },
] as const;

const STEP: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

export interface ModeSelectorProps {
  mode: string;
  /** A change runs: the options keep the focus but take no press. */
  busy: boolean;
  t: Translate;
  onChange: (mode: string) => void;
}

/** Split, smart and global as a radio group; arrow keys wrap around. */
export function ModeSelector({ mode, busy, t, onChange }: ModeSelectorProps) {
  const groupRef = useRef<HTMLDivElement | null>(null);
  // The focus moves to the option asked for at once. Once no change runs, it is on the checked option:
  // after a refused change it goes back there, so that the next arrow key moves from what is shown.
  useEffect(() => {
    const active = document.activeElement;
    if (busy || !groupRef.current?.contains(active) || active?.getAttribute("aria-checked") === "true") return;
    document.getElementById(`mode-option-${mode}`)?.focus();
  }, [busy, mode]);

  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = STEP[event.key];
    if (step === undefined) return;
    event.preventDefault();
    // A held arrow asks for one mode, not for each in turn as the changes complete.
    if (busy || isKeyRepeat(event.nativeEvent)) return;
    const next = MODES[(index + step + MODES.length) % MODES.length].mode;
    onChange(next);
    document.getElementById(`mode-option-${next}`)?.focus();
  };
  return (
    <div ref={groupRef} className="mode-selector" role="radiogroup" aria-label={t("mode_selector_label")}>
      {MODES.map((option, index) => {
        const checked = option.mode === mode;
        return (
          <button
            key={option.mode}
            id={`mode-option-${option.mode}`}
            type="button"
            className="mode-option"
            role="radio"
            aria-checked={checked}
            tabIndex={checked ? 0 : -1}
            {...busyControl(busy)}
            onClick={() => onChange(option.mode)}
            onKeyDown={onKeyDown(index)}
          >
            <Icon name={`${option.icon} mode-icon`} />
            <span>{t(option.text)}</span>
          </button>
        );
      })}
    </div>
  );
}
