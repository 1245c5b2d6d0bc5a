import type { Translate } from "../shared/types";
import { LinkDialog } from "./LinkDialog";

export interface SponsorDialogProps {
  open: boolean;
  sponsor: string;
  sponsorUrl: string;
  t: Translate;
  onOpenChange: (open: boolean) => void;
}

/** Asks before opening a sponsored node's website. */
export function SponsorDialog({ open, sponsor, sponsorUrl, t, onOpenChange }: SponsorDialogProps) {
  return (
    <LinkDialog
      open={open}
      onOpenChange={onOpenChange}
      className="sponsor-dialog"
      title={t("sponsor_dialog_title")}
      cancelLabel={t("sponsor_dialog_cancel")}
      confirmLabel={t("sponsor_dialog_confirm")}
      getUrl={() => Promise.resolve(sponsorUrl)}
      failureMessage="Failed to open the sponsor URL"
    >
      <p>{t("sponsor_dialog_message", { sponsor })}</p>
    </LinkDialog>
  );
}
