// The window's own title bar.
import { currentWindow, runningInShell } from "../bridge/host";
import { useI18n } from "../i18n/I18nProvider";
import { cn } from "./cn";
import { Icon } from "./Icon";
import { DRAG_REGION_ATTRIBUTE } from "./dragRegions";
import { detectPlatform } from "./platform";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

function windowAction(action: "minimize" | "close") {
  if (!runningInShell) return;
  const run = action === "minimize" ? currentWindow.minimize : currentWindow.close;
  run().catch((error: unknown) => console.warn(`Window ${action} failed`, error));
}

export function TitleBar() {
  const { t } = useI18n();
  const platform = detectPlatform();
  return (
    <header className={cn("window-titlebar", `window-titlebar--${platform}`)} {...dragRegion}>
      {platform !== "macos" && (
        <>
          <div className="window-titlebar-title" {...dragRegion}>
            <span>Wexo</span>
          </div>
          <div className="window-controls" role="group" aria-label={t("window_controls")}>
            <button
              type="button"
              className="window-control"
              title={t("window_minimize")}
              aria-label={t("window_minimize")}
              onClick={() => windowAction("minimize")}
            >
              <Icon name="fa-minus" />
            </button>
            <button
              type="button"
              className="window-control"
              title={t("window_maximize_disabled")}
              aria-label={t("window_maximize_disabled")}
              disabled
            >
              <Icon name="fa-square" regular />
            </button>
            <button
              type="button"
              className="window-control window-control-close"
              title={t("window_close")}
              aria-label={t("window_close")}
              onClick={() => windowAction("close")}
            >
              <Icon name="fa-xmark" />
            </button>
          </div>
        </>
      )}
    </header>
  );
}

