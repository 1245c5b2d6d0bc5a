// The main page: top bar, connect dial, the four cards, and the panels that open over them.
import { useEffect, useRef } from "react";
import { useArrivalFocus } from "../components/arrivalFocus";
import { Snackbar } from "../components/Snackbar";
import { useI18n } from "../i18n/I18nProvider";
import { appStore, isAccountBlocked, selectedNode, useAppState } from "../store/appStore";
import { useTrafficPoll } from "../store/traffic";
import { AccountStatusDialog } from "./dialogs/AccountStatusDialog";
import { DisclosureDialog } from "./dialogs/DisclosureDialog";
import { UpgradeProDialog } from "./dialogs/UpgradeProDialog";
import { accountProblem, statusLabelKey } from "./home/accountStatus";
import { ConnectionStage } from "./home/ConnectionStage";
import { HomeTopBar } from "./home/HomeTopBar";
import { ModeSelector } from "./home/ModeSelector";
import { NodeSummaryCard } from "./home/NodeSummaryCard";
import { QuotaCard } from "./home/QuotaCard";
import { StatsCard } from "./home/StatsCard";
import { useAccountStatusPrompt } from "./home/useAccountStatusPrompt";
import { useLatencyTest } from "./home/useLatencyTest";
import { usePanel } from "./home/usePanel";
import { refreshSuccessKey, useRefresh } from "./home/useRefresh";
import { useSaveSettings } from "./home/useSaveSettings";
import { useSelection } from "./home/useSelection";
import { useSnackbarMessage } from "./home/useSnackbarMessage";
import { useToggle } from "./home/useToggle";
import { NodesSheet } from "./nodes/NodesSheet";
import { ReplaceKeyDialog } from "./settings/ReplaceKeyDialog";
import { SettingsDialog } from "./settings/SettingsDialog";
import { useTimers } from "./shared/useTimers";

export interface HomeScreenProps {
  /** A snackbar message to show once the screen appears (from start-up). */
  notice?: string | null;
}

export function HomeScreen({ notice = null }: HomeScreenProps) {
  const state = useAppState();
  const { t, setLocale } = useI18n();
  const schedule = useTimers();
  const [message, show] = useSnackbarMessage();
  const { panel, setPanel, openChange } = usePanel();
  const context = { show, schedule };
  useEffect(() => {
    if (notice !== null) show(notice);
  }, [notice, show]);

  const { toggling, toggle } = useToggle(context);
  const { refreshing, refresh } = useRefresh(context);
  const { testing, test } = useLatencyTest(context);
  const { selecting, changeMode, selectNode } = useSelection(context, () => setPanel(null));
  const { saving, save } = useSaveSettings(context, setLocale);

  // Arriving from the key form or a start-up reload, the focus went with that screen's button:
  // the dial takes it, so the next Enter connects.
  const dialRef = useRef<HTMLButtonElement | null>(null);
  useArrivalFocus(dialRef);

  useTrafficPoll(state.connectionState);
  const problem = accountProblem(state);
  useAccountStatusPrompt(problem, state.accountKey, state.accountSnapshotRevision, setPanel);

  const label = t(statusLabelKey(state));
  return (
    <main className="page home-page" data-screen="home">
      <HomeTopBar
        isPro={state.isPro}
        refreshing={refreshing}
        t={t}
        onRefresh={() => void refresh()}
        onDisclosure={() => setPanel("disclosure")}
        onSettings={() => setPanel("settings")}
      />
      <div className="home-scroll">
        <ConnectionStage
          state={isAccountBlocked(state) ? "blocked" : state.connectionState}
          label={label}
          busy={toggling}
          onToggle={() => void toggle()}
          dialRef={dialRef}
        />
        <section className="home-controls">
          <StatsCard state={state} />
          <ModeSelector mode={state.mode} busy={selecting} t={t} onChange={(mode) => void changeMode(mode)} />
          <NodeSummaryCard state={state} node={selectedNode(state)} t={t} onOpen={() => setPanel("nodes")} />
          <QuotaCard state={state} t={t} onUpgrade={() => setPanel("pro")} />
        </section>
      </div>
      <NodesSheet
        open={panel === "nodes"}
        nodes={state.nodes}
        isPro={state.isPro}
        connectionState={state.connectionState}
        selectedNodeId={state.selectedNodeId}
        testing={testing}
        t={t}
        onOpenChange={openChange("nodes")}
        onTest={() => void test()}
        onSelect={(node) => void selectNode(node)}
      />
      <SettingsDialog
        open={panel === "settings"}
        state={state}
        busy={saving}
        t={t}
        onOpenChange={openChange("settings")}
        onSave={save}
        onReplaceKey={() => setPanel("replace-key")}
        onLocaleSaved={() => show("settings_locale_restart_notice")}
      />
      <DisclosureDialog open={panel === "disclosure"} t={t} onOpenChange={openChange("disclosure")} />
      <AccountStatusDialog
        open={panel === "account-status" && problem !== null}
        status={problem ?? "disabled"}
        t={t}
        onOpenChange={openChange("account-status")}
      />
      <UpgradeProDialog open={panel === "pro"} t={t} onOpenChange={openChange("pro")} />
      <ReplaceKeyDialog
        open={panel === "replace-key"}
        t={t}
        onOpenChange={openChange("replace-key")}
        onSaved={() => show(refreshSuccessKey(appStore.get().connectionState))}
      />
      <Snackbar message={message === null ? null : t(message)} />
    </main>
  );
}
