import { Dialog } from "../../components/Modal";
import { scrollCue } from "../../components/scrollCue";
import type { Translate } from "../shared/types";

const SECTIONS = [
  ["disclosure_service_title", "disclosure_service_body"],
  ["disclosure_permissions_title", "disclosure_permissions_body"],
  ["disclosure_ads_title", "disclosure_ads_body"],
] as const;

/** The privacy and advertising disclosure; read-only. */
export function DisclosureDialog({ open, t, onOpenChange }: { open: boolean; t: Translate; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange} title={t("disclosure_title")} className="disclosure-panel">
      <div className="disclosure-content ui-scroll-cue" ref={scrollCue}>
        {SECTIONS.map(([title, body]) => (
          <section key={title}>
            <h3>{t(title)}</h3>
            <p>{t(body)}</p>
          </section>
        ))}
      </div>
    </Dialog>
  );
}
