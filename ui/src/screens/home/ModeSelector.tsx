import type { KeyboardEvent } from "react";
import { busyControl } from "../../components/busyControl";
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
  /** A change runs: the options keep the focus but take no press. */
  busy: boolean;
  t: Translate;
  onChange: (mode: string) => void;
}

/** Split, smart and global as a radio group; arrow keys wrap around. */
export function ModeSelector({ mode, busy, t, onChange }: ModeSelectorProps) {
  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = STEP[event.key];
    if (step === undefined) return;
    event.preventDefault();
    if (busy) return;
    const next = MODES[(index + step + MODES.length) % MODES.length].mode;
    onChange(next);
    requestAnimationFrame(() => document.getElementById(`mode-option-${next}`)?.focus());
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
