import { backendApi } from "../../bridge/ipc";
import { Icon } from "../../components/Icon";
import type { Translate } from "../shared/types";
import { LinkDialog } from "./LinkDialog";

const BENEFITS = [
  "upgrade_pro_benefit_traffic",
  "upgrade_pro_benefit_nodes",
  "upgrade_pro_benefit_speed",
  "upgrade_pro_benefit_key",
  "upgrade_pro_benefit_ads",
] as const;

/** Offers the pro tier and opens the purchase page. */
export function UpgradeProDialog({ open, t, onOpenChange }: { open: boolean; t: Translate; onOpenChange: (open: boolean) => void }) {
  return (
    <LinkDialog
      open={open}
      onOpenChange={onOpenChange}
      className="pro-dialog"
      title={t("upgrade_pro_dialog_title")}
      titleIcon={<span className="pro-dialog-title-icon"><Icon name="fa-crown" /></span>}
      cancelLabel={t("settings_cancel")}
      confirmLabel={t("upgrade_pro_dialog_confirm")}
      confirmClassName="pro-action"
      getUrl={() => backendApi.getBuyProUrl().then((reply) => reply.url)}
      failureMessage="Failed to open the upgrade page"
    >
      <p>{t("upgrade_pro_dialog_intro")}</p>
      <ul className="benefit-list">
        {BENEFITS.map((key) => (
          <li key={key}>
            <Icon name="fa-check" />
            <span>{t(key)}</span>
          </li>
        ))}
      </ul>
    </LinkDialog>
  );
}
