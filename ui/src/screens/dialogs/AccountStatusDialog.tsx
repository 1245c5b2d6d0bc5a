import { backendApi } from "../../bridge/ipc";
import { Icon } from "../../components/Icon";
import type { Translate } from "../shared/types";
import { LinkDialog } from "./LinkDialog";

export type AccountProblem = "disabled" | "exhausted";

const VARIANTS = {
  disabled: {
    title: "account_disabled_status",
    icon: "fa-lock",
    message: "account_status_disabled_message",
    url: () => backendApi.getActivateUrl(),
  },
  exhausted: {
    title: "traffic_exhausted_status",
    icon: "fa-gauge-high",
    message: "account_status_exhausted_message",
    url: () => backendApi.getResetUrl(),
  },
} as const;

export interface AccountStatusDialogProps {
  open: boolean;
  status: AccountProblem;
  t: Translate;
  onOpenChange: (open: boolean) => void;
}

/** Tells a blocked account why, and opens the activation or the traffic-reset page. */
export function AccountStatusDialog({ open, status, t, onOpenChange }: AccountStatusDialogProps) {
  const variant = VARIANTS[status];
  return (
    <LinkDialog
      open={open}
      onOpenChange={onOpenChange}
      className="account-status-dialog"
      title={t(variant.title)}
      titleIcon={<span className="account-status-title-icon"><Icon name={variant.icon} /></span>}
      cancelLabel={t("settings_cancel")}
      confirmLabel={t("account_status_go_action")}
      confirmClassName="account-status-action"
      getUrl={() => variant.url().then((reply) => reply.url)}
      failureMessage="Failed to open the account recovery page"
    >
      <p>{t(variant.message)}</p>
    </LinkDialog>
  );
}
