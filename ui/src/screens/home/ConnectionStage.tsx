import type { Ref } from "react";
import { busyControl } from "../../components/busyControl";
import { Icon } from "../../components/Icon";
import { Button } from "../../components/ui";

export interface ConnectionStageProps {
  /** A connection state, or "blocked" when the account cannot connect. */
  state: string;
  label: string;
  busy: boolean;
  onToggle: () => void;
  dialRef?: Ref<HTMLButtonElement>;
}

/** The connect dial and the status line under it. */
export function ConnectionStage({ state, label, busy, onToggle, dialRef }: ConnectionStageProps) {
  // Connecting is the toggle's own work under way: the dial keeps the focus for the next press.
  // A blocked account is no passing state, so that one disables it.
  const waiting = busy || state === "connecting";
  return (
    <section className="connection-stage" aria-live="polite">
      <div className="connection-dial-wrap" data-state={state}>
        <Button
          ref={dialRef}
          className="connection-dial"
          type="button"
          aria-label={label}
          disabled={state === "blocked"}
          {...busyControl(waiting)}
          onClick={onToggle}
        >
          <Icon name="fa-plane-departure plane-icon" />
        </Button>
      </div>
      <div className="connection-status" data-state={state}>
        {label}
      </div>
    </section>
  );
}
