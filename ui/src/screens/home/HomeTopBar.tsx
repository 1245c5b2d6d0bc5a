import { cn } from "../../components/cn";
import { Icon } from "../../components/Icon";
import { DRAG_REGION_ATTRIBUTE } from "../../components/dragRegions";
import { Button } from "../../components/ui";
import type { Translate } from "../shared/types";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

export interface HomeTopBarProps {
  isPro: boolean;
  refreshing: boolean;
  t: Translate;
  onRefresh: () => void;
  onDisclosure: () => void;
  onSettings: () => void;
}

/** Product name, pro badge, and the refresh, disclosure and settings buttons. */
export function HomeTopBar({ isPro, refreshing, t, onRefresh, onDisclosure, onSettings }: HomeTopBarProps) {
  return (
    <header className="home-topbar" {...dragRegion}>
      <div className="brand-lockup" {...dragRegion}>
        <span className="brand-name">Wexo</span>
        {isPro && <span className="pro-badge">{t("pro_badge")}</span>}
      </div>
      <div className="topbar-actions">
        {/* Stays enabled while spinning: the action itself ignores presses until it is done. */}
        <Button variant="ghost" size="icon" type="button" className={cn({ "is-loading": refreshing })} aria-label={t("nodes_refresh")} onClick={onRefresh}>
          <Icon name="fa-rotate-right" />
        </Button>
        <Button variant="ghost" size="icon" type="button" aria-label={t("action_disclosure")} onClick={onDisclosure}>
          <Icon name="fa-circle-question" />
        </Button>
        <Button variant="ghost" size="icon" type="button" aria-label={t("action_settings")} onClick={onSettings}>
          <Icon name="fa-gear" />
        </Button>
      </div>
    </header>
  );
}
