import { useState } from "react";
import { Icon } from "../../components/Icon";
import { Sheet } from "../../components/Modal";
import { Button } from "../../components/ui";
import type { AppState, NodeView } from "../../store/appStore";
import { SponsorDialog } from "../dialogs/SponsorDialog";
import type { Translate } from "../shared/types";
import { orderNodes } from "./nodeOrder";
import { NodeRow } from "./NodeRow";

export interface NodesSheetProps {
  open: boolean;
  state: AppState;
  testing: boolean;
  t: Translate;
  onOpenChange: (open: boolean) => void;
  onTest: () => void;
  onSelect: (node: NodeView) => void;
}

/** The node list as a bottom sheet, with the latency test and the sponsor links. */
export function NodesSheet({ open, state, testing, t, onOpenChange, onTest, onSelect }: NodesSheetProps) {
  const [sponsorOpen, setSponsorOpen] = useState(false);
  const [sponsor, setSponsor] = useState<{ name: string; url: string } | null>(null);

  const openSponsor = (node: NodeView) => {
    if (!node.sponsor || !node.sponsorUrl) return;
    setSponsor({ name: node.sponsor, url: node.sponsorUrl });
    setSponsorOpen(true);
  };

  const rows = orderNodes(state.nodes, state.isPro);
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
            disabled={state.connectionState !== "connected" || testing}
            onClick={onTest}
          >
            <Icon name="fa-gauge-high" />
          </Button>
        </div>
        <div className="node-list">
          {rows.length === 0 && <p className="apps-empty">{t("nodes_empty")}</p>}
          {rows.map((node) => (
            <NodeRow key={node.id} node={node} state={state} t={t} onSelect={() => onSelect(node)} onSponsorClick={() => openSponsor(node)} />
          ))}
        </div>
      </Sheet>
      {sponsor && (
        <SponsorDialog open={sponsorOpen} sponsor={sponsor.name} sponsorUrl={sponsor.url} t={t} onOpenChange={setSponsorOpen} />
      )}
    </>
  );
}
