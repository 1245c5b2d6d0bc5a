import { LINE_SEPARATOR, nodeTier } from "../../format/formatters";
import type { NodeView } from "../../store/appStore";
import type { Translate } from "../shared/types";

/**
 * Country, city and tier. The tier is the page's own text and is never cut: when the line is too
 * narrow it moves to a second line, and only the city, the service's text, ends in an ellipsis. The
 * city takes its direction from its own text, so a right-to-left one is cut at its end too. The
 * country and the separators are one text each: rows are drawn often.
 */
export function NodeLocationLine({ node, t }: { node: NodeView; t: Translate }) {
  const country = node.country.toUpperCase();
  return (
    <span className="summary-line node-location">
      {(country !== "" || node.city !== "") && (
        <>
          <span className="node-place">
            {country !== "" && node.city !== "" ? country + LINE_SEPARATOR : country}
            {node.city !== "" && (
              <span className="node-city" dir="auto">
                {node.city}
              </span>
            )}
            <span className="node-place-end">{LINE_SEPARATOR.trimEnd()}</span>
          </span>{" "}
        </>
      )}
      <span className="node-tier">{nodeTier(node, t)}</span>
    </span>
  );
}
