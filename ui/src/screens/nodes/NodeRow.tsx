import { CountryFlag } from "../../components/CountryFlag";
import { cn } from "../../components/cn";
import { Icon } from "../../components/Icon";
import type { AppState, NodeView } from "../../store/appStore";
import { DelayBadge } from "../shared/DelayBadge";
import type { Translate } from "../shared/types";
import { isLocked, isUnavailable } from "./nodeOrder";
import { NodeLocationLine } from "./NodeLocationLine";
import { NodeTypeLine } from "./NodeTypeLine";

export interface NodeRowProps {
  node: NodeView;
  state: AppState;
  t: Translate;
  onSelect: () => void;
  onSponsorClick: () => void;
}

/** One node of the sheet: flag, name, two lines, and latency, selection mark, lock or "not available". */
export function NodeRow({ node, state, t, onSelect, onSponsorClick }: NodeRowProps) {
  const locked = isLocked(node, state.isPro);
  const unavailable = isUnavailable(node, state.isPro);
  const selected = node.id === state.selectedNodeId;
  return (
    <button type="button" className="summary-card node-row" disabled={locked || unavailable} aria-pressed={selected} onClick={onSelect}>
      <span className="summary-leading">
        <CountryFlag className="country-flag" countryCode={node.country} alt={node.country.toUpperCase()} />
      </span>
      <span className="summary-copy">
        <strong className={cn("summary-title", { "is-pro": node.proOnly })}>{node.name}</strong>
        <NodeLocationLine node={node} t={t} />
        <NodeTypeLine node={node} t={t} onSponsorClick={onSponsorClick} />
      </span>
      <span className="summary-trailing">
        {locked ? (
          <Icon name="fa-lock node-lock" />
        ) : unavailable ? (
          <span className="node-unavailable">{t("node_unavailable")}</span>
        ) : (
          <>
            {node.delayMs !== undefined && <DelayBadge delayMs={node.delayMs} t={t} />}
            {selected ? <Icon name="fa-circle-check node-state is-selected" /> : <Icon name="fa-circle node-state" regular />}
          </>
        )}
      </span>
    </button>
  );
}
