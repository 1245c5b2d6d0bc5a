// Placeholder of the home screen (Part 4.106); the screens issue replaces it. It shows the
// connection status, the selected node and the traffic counters so the foundations can be seen.
import { CountryFlag } from "../components/CountryFlag";
import { Icon } from "../components/Icon";
import { Card, CardContent } from "../components/ui";
import { formatBytes, formatSpeed, nodeLocationLine, nodeTypeLine } from "../format/formatters";
import { useI18n } from "../i18n/I18nProvider";
import { selectedNode, useAppState } from "../store/appStore";
import { useTrafficPoll } from "../store/traffic";

const STATUS_KEYS: Record<string, string> = {
  connected: "status_connected",
  connecting: "status_connecting",
  reconnecting: "status_reconnecting",
  error: "status_error",
  disconnected: "status_disconnected",
};

export function HomeScreen() {
  const state = useAppState();
  const { t, locale } = useI18n();
  useTrafficPoll(state.connectionState);
  const node = selectedNode(state);
  return (
    <main className="page home-page" data-screen="home">
      <div className="home-topbar">
        <div className="brand-lockup">
          <span className="brand-name">Wexo</span>
          {state.isPro && <span className="pro-badge">{t("pro_badge")}</span>}
        </div>
      </div>
      <div className="home-scroll">
        <div className="connection-stage" data-state={state.connectionState}>
          <div className="connection-dial-wrap" data-state={state.connectionState}>
            <span className="ui-button ui-button-default connection-dial">
              <Icon name="fa-plane-departure plane-icon" />
            </span>
          </div>
          <div className="connection-status" data-state={state.connectionState}>
            {t(STATUS_KEYS[state.connectionState] ?? "status_disconnected")}
          </div>
        </div>
        <div className="home-controls">
          <Card className="stats-card" data-state={state.connectionState}>
            <CardContent className="stats-card-content">
              <div className="stat-block stat-upload">
                <span className="stat-label">
                  <Icon name="fa-upload" />
                  {t("home_stat_upload")}
                </span>
                <span className="stat-value">{formatBytes(state.sessionUploadBytes, locale)}</span>
                <span className="stat-secondary">{formatSpeed(state.uploadSpeedBps, locale)}</span>
              </div>
              <div role="separator" className="ui-separator stat-divider" />
              <div className="stat-block stat-download">
                <span className="stat-label">
                  <Icon name="fa-download" />
                  {t("home_stat_download")}
                </span>
                <span className="stat-value">{formatBytes(state.sessionDownloadBytes, locale)}</span>
                <span className="stat-secondary">{formatSpeed(state.downloadSpeedBps, locale)}</span>
              </div>
              <div role="separator" className="ui-separator stat-divider" />
              <div className="stat-block">
                <span className="stat-label">
                  <Icon name="fa-gauge-high" />
                  {t("quota_speed_limit", { speed: state.speedLimitMbps })}
                </span>
              </div>
            </CardContent>
          </Card>
          <div className="summary-card node-summary">
            <span className="summary-leading">
              <CountryFlag className="country-flag" countryCode={node?.country ?? ""} alt={node ? node.country.toUpperCase() : ""} />
            </span>
            <span className="summary-copy">
              <span className="summary-title">{node ? node.name : t("home_select_node_prompt")}</span>
              {node && <span className="summary-line">{nodeLocationLine(node, t)}</span>}
              {node && <span className="summary-line">{nodeTypeLine(node, t)}</span>}
            </span>
            <span className="summary-trailing" />
          </div>
        </div>
      </div>
    </main>
  );
}
