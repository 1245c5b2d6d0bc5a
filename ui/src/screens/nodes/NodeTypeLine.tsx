import type { MouseEvent } from "react";
import { LINE_SEPARATOR, nodeTypeLine } from "../../format/formatters";
import type { NodeView } from "../../store/appStore";
import type { Translate } from "../shared/types";
import { splitSponsorLine } from "./sponsorLine";

/** The protocol and sponsor line of a node row, with the sponsor name as a link. */
export function NodeTypeLine({ node, t, onSponsorClick }: { node: NodeView; t: Translate; onSponsorClick: () => void }) {
  const line = nodeTypeLine(node, t);
  const parts = node.sponsor ? splitSponsorLine(line, node.sponsor) : null;
  if (!parts) return <span className="summary-line">{line}</span>;
  const onClick = (event: MouseEvent) => {
    // The link must not select the row it sits in.
    event.stopPropagation();
    onSponsorClick();
  };
  return (
    <span className="summary-line">
      {parts.prefix !== "" && parts.prefix + LINE_SEPARATOR}
      {parts.before}
      <strong className="node-sponsor-link" onClick={onClick}>
        {parts.sponsor}
      </strong>
      {parts.after}
    </span>
  );
}
