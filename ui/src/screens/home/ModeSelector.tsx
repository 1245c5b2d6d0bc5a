import { useEffect, useRef, type KeyboardEvent } from "react";
import { Icon } from "../../components/Icon";
import type { Translate } from "../shared/types";

export const MODES = [
  { mode: "split", icon: "fa-shuffle", text: "mode_rule" },
  { mode: "smart", icon: "fa-wand-magic-sparkles", text: "mode_smart" },
  { mode: "global", icon: "fa-globe", text: "mode_global" },
] as const;

const STEP: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

export interface ModeSelectorProps {
  mode: string;
  disabled: boolean;
  t: Translate;
  onChange: (mode: string) => void;
}

/** Split, smart and global as a radio group; arrow keys wrap around. */
export function ModeSelector({ mode, disabled, t, onChange }: ModeSelectorProps) {
  // The change disables the group while it is sent, and a disabled button takes no focus: the
  // picked button is focused once the group is enabled again, so the keyboard keeps its place.
  const pendingFocus = useRef<string | null>(null);
  const focusPicked = () => {
    const button = pendingFocus.current ? document.getElementById(`mode-option-${pendingFocus.current}`) : null;
    if (!button || (button as HTMLButtonElement).disabled) return;
    button.focus();
    pendingFocus.current = null;
  };
  useEffect(() => {
    if (!disabled) focusPicked();
  }, [disabled]);

  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = STEP[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const next = MODES[(index + step + MODES.length) % MODES.length].mode;
    onChange(next);
    pendingFocus.current = next;
    requestAnimationFrame(focusPicked);
  };
  return (
    <div className="mode-selector" role="radiogroup" aria-label={t("mode_selector_label")}>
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
            disabled={disabled}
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
