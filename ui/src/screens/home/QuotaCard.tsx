import type { CSSProperties } from "react";
import { Icon } from "../../components/Icon";
import { Button, Card, CardContent } from "../../components/ui";
import { formatBytes } from "../../format/formatters";
import { useI18n } from "../../i18n/I18nProvider";
import { quotaPercent, type AppState } from "../../store/appStore";
import type { Translate } from "../shared/types";

export interface QuotaCardProps {
  state: AppState;
  t: Translate;
  onUpgrade: () => void;
}

/** Remaining traffic as a ring, the speed and device limits, and the upgrade button. */
export function QuotaCard({ state, t, onUpgrade }: QuotaCardProps) {
  const { locale } = useI18n();
  const percent = quotaPercent(state);
  const ring = { "--quota": `${percent}%` } as CSSProperties;
  return (
    <Card className="summary-card quota-card">
      <CardContent className="quota-card-content">
        <span className="summary-leading quota-leading">
          <span className="quota-ring" style={ring} />
          <strong>{`${percent}%`}</strong>
        </span>
        <span className="summary-copy quota-copy">
          <strong className="summary-title quota-title">
            <Icon name="fa-hourglass-half" />
            {formatBytes(state.remainingBytes, locale)}
          </strong>
          <span className="summary-line quota-detail">
            <Icon name="fa-gauge-high" />
            <span className="quota-detail-text">
              {state.speedLimitMbps > 0 ? t("quota_speed_limit", { speed: state.speedLimitMbps }) : t("quota_speed_unlimited")}
            </span>
          </span>
          <span className="summary-line quota-detail">
            <Icon name="fa-laptop" />
            <span className="quota-detail-text">{t("quota_device_limit", { devices: state.deviceLimit })}</span>
          </span>
        </span>
        {!state.isPro && (
          <Button type="button" className="upgrade-badge" onClick={onUpgrade}>
            <Icon name="fa-crown" />
            {t("home_upgrade_pro_button")}
          </Button>
        )}
      </CardContent>
    </Card>
  );
}
