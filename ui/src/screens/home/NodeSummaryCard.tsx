import type { ReactNode } from "react";
import { CountryFlag } from "../../components/CountryFlag";
import { cn } from "../../components/cn";
import { Icon } from "../../components/Icon";
import { nodeTypeLine } from "../../format/formatters";
import type { AppState, NodeView } from "../../store/appStore";
import { NodeLocationLine } from "../nodes/NodeLocationLine";
import { DelayBadge } from "../shared/DelayBadge";
import type { Translate } from "../shared/types";

export interface NodeSummaryCardProps {
  state: AppState;
  node: NodeView | undefined;
  t: Translate;
  onOpen: () => void;
}

const arrow = <Icon name="fa-caret-right summary-arrow" />;

/** The selected node (or the smart-mode robot); opens the node sheet. */
export function NodeSummaryCard({ state, node, t, onOpen }: NodeSummaryCardProps) {
  const smart = state.mode === "smart";
  // A node's name is the service's text, in whichever direction it is written; the others are the page's.
  const shownNode = !smart && node !== undefined;
  let leading: ReactNode;
  let title: string;
  let lines: ReactNode;
  let trailing: ReactNode;
  if (smart) {
    leading = (
      <span className="smart-avatar">
        <Icon name="fa-robot" />
      </span>
    );
    title = t("home_smart_mode_name");
    // The page's own hints: they wrap rather than end in an ellipsis.
    lines = (
      <>
        <span className="summary-line summary-note">{t("home_smart_mode_select_hint")}</span>
        <span className="summary-line summary-note">{t("home_smart_mode_route_hint")}</span>
      </>
    );
    trailing = <Icon name="fa-wand-magic-sparkles summary-arrow" />;
  } else if (node) {
    leading = <CountryFlag className="country-flag" countryCode={node.country} alt={node.country.toUpperCase()} />;
    title = node.name;
    lines = (
      <>
        <NodeLocationLine node={node} t={t} />
        <span className="summary-line">{nodeTypeLine(node, t)}</span>
      </>
    );
    trailing = (
      <>
        {node.delayMs !== undefined && <DelayBadge delayMs={node.delayMs} t={t} />}
        {arrow}
      </>
    );
  } else {
    leading = <CountryFlag className="country-flag" countryCode="un" alt="" />;
    title = t("home_select_node_prompt");
    lines = (
      <>
        <span className="summary-line" />
        <span className="summary-line" />
      </>
    );
    trailing = arrow;
  }
  return (
    <button type="button" className="summary-card node-summary" disabled={smart} onClick={onOpen}>
      <span className="summary-leading">{leading}</span>
      <span className="summary-copy">
        <strong className={cn("summary-title", { "is-pro": node?.proOnly, "summary-prompt": !smart && !node })} dir={shownNode ? "auto" : undefined}>
          {title}
        </strong>
        {lines}
      </span>
      <span className="summary-trailing">{trailing}</span>
    </button>
  );
}
