import { memo, type Ref } from "react";
import { CountryFlag } from "../../components/CountryFlag";
import { cn } from "../../components/cn";
import { Icon } from "../../components/Icon";
import type { NodeView } from "../../store/appStore";
import { DelayBadge } from "../shared/DelayBadge";
import type { Translate } from "../shared/types";
import { isLocked, isUnavailable } from "./nodeOrder";
import { NodeLocationLine } from "./NodeLocationLine";
import { NodeTypeLine } from "./NodeTypeLine";

export interface NodeRowProps {
  node: NodeView;
  isPro: boolean;
  selected: boolean;
  t: Translate;
  /** Both take the row's node, so one function serves every row and a row's props stay equal between renders. */
  onSelect: (node: NodeView) => void;
  onSponsorClick: (node: NodeView) => void;
  /** Place in the virtual list: its position in the row order and its offset from the list's top. */
  index: number;
  top: number;
  measureRef?: Ref<HTMLButtonElement>;
}

/**
 * One node of the sheet: flag, name, two lines, and latency, selection mark, lock or "not available".
 * Memoised: the home screen re-renders every second while connected, and a row only changes with its
 * node, the account's tier, the selection, the language or its place in the list.
 */
export const NodeRow = memo(function NodeRow({ node, isPro, selected, t, onSelect, onSponsorClick, index, top, measureRef }: NodeRowProps) {
  const locked = isLocked(node, isPro);
  const unavailable = isUnavailable(node, isPro);
  return (
    <button
      ref={measureRef}
      type="button"
      className="summary-card node-row"
      data-index={index}
      style={{ top }}
      disabled={locked || unavailable}
      aria-pressed={selected}
      onClick={() => onSelect(node)}
    >
      <span className="summary-leading">
        <CountryFlag className="country-flag" countryCode={node.country} alt={node.country.toUpperCase()} />
      </span>
      <span className="summary-copy">
        <strong className={cn("summary-title", { "is-pro": node.proOnly })} dir="auto">
          {node.name}
        </strong>
        <NodeLocationLine node={node} t={t} />
        <NodeTypeLine node={node} t={t} onSponsorClick={() => onSponsorClick(node)} />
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
});
