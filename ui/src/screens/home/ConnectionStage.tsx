import { Icon } from "../../components/Icon";
import { Button } from "../../components/ui";

export interface ConnectionStageProps {
  /** A connection state, or "blocked" when the account cannot connect. */
  state: string;
  label: string;
  busy: boolean;
  onToggle: () => void;
}

/** The connect dial and the status line under it. */
export function ConnectionStage({ state, label, busy, onToggle }: ConnectionStageProps) {
  const disabled = busy || state === "connecting" || state === "blocked";
  return (
    <section className="connection-stage" aria-live="polite">
      <div className="connection-dial-wrap" data-state={state}>
        <Button className="connection-dial" type="button" aria-label={label} disabled={disabled} onClick={onToggle}>
          <Icon name="fa-plane-departure plane-icon" />
        </Button>
      </div>
      <div className="connection-status" data-state={state}>
        {label}
      </div>
    </section>
  );
}
