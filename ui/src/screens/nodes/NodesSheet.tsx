import { useCallback, useMemo, useState } from "react";
import { busyControl } from "../../components/busyControl";
import { Icon } from "../../components/Icon";
import { Sheet } from "../../components/Modal";
import { Button } from "../../components/ui";
import type { AppState, NodeView } from "../../store/appStore";
import { SponsorDialog } from "../dialogs/SponsorDialog";
import type { Translate } from "../shared/types";
import { useStableCallback } from "../shared/useStableCallback";
import { NodeList } from "./NodeList";
import { orderNodes } from "./nodeOrder";

export interface NodesSheetProps {
  open: boolean;
  // Only the fields the sheet shows: the traffic counters change every second while connected.
  nodes: NodeView[];
  isPro: boolean;
  connectionState: AppState["connectionState"];
  selectedNodeId: string | null;
  testing: boolean;
  t: Translate;
  onOpenChange: (open: boolean) => void;
  onTest: () => void;
  onSelect: (node: NodeView) => void;
}

/** The node list as a bottom sheet, with the latency test and the sponsor links. */
export function NodesSheet({ open, nodes, isPro, connectionState, selectedNodeId, testing, t, onOpenChange, onTest, onSelect }: NodesSheetProps) {
  const [sponsorOpen, setSponsorOpen] = useState(false);
  const [sponsor, setSponsor] = useState<{ name: string; url: string } | null>(null);
  // The sponsor dialog belongs to the sheet: when the home screen closes the sheet under it (the quota
  // ran out), it closes too rather than stay over the home screen.
  if (!open && sponsorOpen) setSponsorOpen(false);

  const openSponsor = useCallback((node: NodeView) => {
    if (!node.sponsor || !node.sponsorUrl) return;
    setSponsor({ name: node.sponsor, url: node.sponsorUrl });
    setSponsorOpen(true);
  }, []);
  // The caller makes a new function on every render; the rows must see the same one to stay unchanged.
  const select = useStableCallback(onSelect);

  const rows = useMemo(() => orderNodes(nodes, isPro), [nodes, isPro]);
  return (
    <>
      <Sheet open={open} onOpenChange={onOpenChange} title={t("tab_nodes")} className="nodes-sheet">
        <div className="sheet-toolbar">
          <Button
            variant="ghost"
            size="icon"
            type="button"
            aria-label={t("nodes_test_delay")}
            aria-busy={testing}
            disabled={connectionState !== "connected"}
            {...busyControl(testing)}
            onClick={onTest}
          >
            <Icon name="fa-gauge-high" />
          </Button>
        </div>
        <NodeList rows={rows} isPro={isPro} selectedNodeId={selectedNodeId} t={t} onSelect={select} onSponsorClick={openSponsor} />
      </Sheet>
      {sponsor && (
        <SponsorDialog open={sponsorOpen} sponsor={sponsor.name} sponsorUrl={sponsor.url} t={t} onOpenChange={setSponsorOpen} />
      )}
    </>
  );
}
