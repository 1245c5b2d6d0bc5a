import { Icon } from "../../components/Icon";
import { Card, CardContent, Separator } from "../../components/ui";
import { formatBytes, formatDuration, formatSpeed, formatTimestamp } from "../../format/formatters";
import { useI18n } from "../../i18n/I18nProvider";
import type { AppState } from "../../store/appStore";

function StatBlock({ kind, icon, label, value, secondary }: { kind: string; icon: string; label: string; value: string; secondary: string }) {
  return (
    <div className={`stat-block stat-${kind}`}>
      <span className="stat-label">
        <Icon name={icon} />
        {label}
      </span>
      <strong className="stat-value">{value}</strong>
      {secondary !== "" && <span className="stat-secondary">{secondary}</span>}
    </div>
  );
}

/** Connected time, upload and download. The duration has no clock of its own: it is computed
 * at render time and moves on with every store change (the traffic poll makes one a second). */
export function StatsCard({ state }: { state: AppState }) {
  const { t, locale } = useI18n();
  const seconds = state.connectedAt ? (Date.now() - state.connectedAt) / 1000 : 0;
  return (
    <Card className="stats-card" data-state={state.connectionState}>
      <CardContent className="stats-card-content">
        <StatBlock kind="" icon="fa-clock" label={t("home_stat_duration")} value={formatDuration(seconds)} secondary={formatTimestamp(state.connectedAt)} />
        <Separator className="stat-divider" />
        <StatBlock
          kind="upload"
          icon="fa-upload"
          label={t("home_stat_upload")}
          value={formatBytes(state.sessionUploadBytes, locale)}
          secondary={formatSpeed(state.uploadSpeedBps, locale)}
        />
        <Separator className="stat-divider" />
        <StatBlock
          kind="download"
          icon="fa-download"
          label={t("home_stat_download")}
          value={formatBytes(state.sessionDownloadBytes, locale)}
          secondary={formatSpeed(state.downloadSpeedBps, locale)}
        />
      </CardContent>
    </Card>
  );
}
