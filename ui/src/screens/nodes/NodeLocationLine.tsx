import { LINE_SEPARATOR, nodePlace, nodeTier } from "../../format/formatters";
import type { NodeView } from "../../store/appStore";
import type { Translate } from "../shared/types";

/**
 * Country, city and tier. The tier is the page's own text and is never cut: when the line is too
 * narrow it moves to a second line, and only the place, the service's text, ends in an ellipsis.
 */
export function NodeLocationLine({ node, t }: { node: NodeView; t: Translate }) {
  const place = nodePlace(node);
  return (
    <span className="summary-line node-location">
      {place !== "" && (
        <>
          <span className="node-place">{place + LINE_SEPARATOR.trimEnd()}</span>{" "}
        </>
      )}
      <span className="node-tier">{nodeTier(node, t)}</span>
    </span>
  );
}
