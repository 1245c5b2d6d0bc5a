import { delayTier } from "../../format/formatters";
import type { Translate } from "./types";

/** The latency badge of the node card and the node rows. */
export function DelayBadge({ delayMs, t }: { delayMs: number; t: Translate }) {
  return (
    <span className="delay-badge" data-tier={delayTier(delayMs)}>
      {t("nodes_delay_ms_format", { delay: delayMs })}
    </span>
  );
}
