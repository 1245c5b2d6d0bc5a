// Root component with the start-up sequence, the start-up error screen and the routes.
import { Component, useEffect, useRef, useState, type ErrorInfo, type ReactNode } from "react";
import { runningInShell } from "./bridge/host";
import { backendApi, errorMessageFor, isServiceAbsent, keyProblemFor } from "./bridge/ipc";
import type { RuntimeProgress, UserSettings } from "./bridge/types";
import { useArrivalFocus } from "./components/arrivalFocus";
import { cn } from "./components/cn";
import { installFocusGuard } from "./components/focusGuard";
import { Icon } from "./components/Icon";
import { detectPlatform } from "./components/platform";
import { TitleBar } from "./components/TitleBar";
import { Button } from "./components/ui";
import { setLocale, useI18n } from "./i18n/I18nProvider";
import { normalizeLocale } from "./i18n/locales";
import {
  appStore,
  applyAccountSnapshot,
  applySelection,
  applySettings,
  applyVpnStatus,
  settingsFromState,
  useAppState,
} from "./store/appStore";
import logoUrl from "./assets/wexo-logo.svg";
import { HomeScreen } from "./screens/HomeScreen";
import { OnboardingScreen } from "./screens/OnboardingScreen";
import { RuntimeProgressOverlay } from "./screens/RuntimeProgressOverlay";

/** Applies settings to the store and switches the interface language. */
export function applySettingsAndLocale(settings: UserSettings): void {
  applySettings(settings);
  setLocale(settings.locale === null || settings.locale === undefined ? null : normalizeLocale(settings.locale));
}

type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };
const settle = <T,>(promise: Promise<T>): Promise<Settled<T>> =>
  promise.then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({ ok: false as const, error }),
  );

interface StartupHooks {
  isCancelled: () => boolean;
  keep: (unsubscribe: () => void) => void;
  releaseAll: () => void;
  setRuntimeProgress: (progress: RuntimeProgress | null) => void;
  fail: (error: unknown) => void;
  succeed: () => void;
  /** The message the key form opens with when the stored key has to be replaced. */
  askForKey: (messageKey: string) => void;
  /** A message for the home screen's snackbar. */
  notify: (messageKey: string) => void;
}

/** The error record of a core check the installer gave up on, keeping the installed core; else undefined. */
function coreCheckFailure(result: unknown): unknown {
  if (typeof result !== "object" || result === null) return undefined;
  const { reason, error } = result as { reason?: unknown; error?: unknown };
  return reason === "core_check_failed" ? (error ?? null) : undefined;
}

/** One run of the start-up sequence. */
export async function runStartup(hooks: StartupHooks): Promise<void> {
  const { isCancelled } = hooks;
  const guard =
    <T,>(fn: (payload: T) => void) =>
    (payload: T) => {
      if (!isCancelled()) fn(payload);
    };
  // Events apply at once, the reads only once all of them (and the refresh) are in, so a read must not put
  // back what an event said after its reply. Every event and reply takes the next tick, and a read applies only
  // what no event has touched since its reply. The settings carry the mode and node as well.
  let tick = 0;
  const touched = { status: 0, settings: 0, selection: 0, account: 0 };
  type Kind = keyof typeof touched;
  const onEvent = <T,>(kinds: Kind[], apply: (payload: T) => void) =>
    guard((payload: T) => {
      tick += 1;
      for (const kind of kinds) touched[kind] = tick;
      apply(payload);
    });
  const stamped = <T,>(promise: Promise<T>) => settle(promise).then((outcome) => ({ ...outcome, at: ++tick }));
  const newer = (reply: { at: number }, kind: Kind) => touched[kind] < reply.at;
  // Subscribe to the five events.
  const subscriptions = await Promise.all([
    settle(backendApi.onVpnStatus(onEvent(["status"], applyVpnStatus))),
    settle(backendApi.onSelectionChange(onEvent(["selection"], applySelection))),
    settle(backendApi.onAccountChange(onEvent(["account"], applyAccountSnapshot))),
    settle(backendApi.onSettingsChange(onEvent(["settings", "selection"], applySettingsAndLocale))),
    settle(backendApi.onRuntimeProgress(guard(hooks.setRuntimeProgress))),
  ]);
  let subscriptionFailed = false;
  for (const outcome of subscriptions) {
    if (outcome.ok) hooks.keep(outcome.value);
    else {
      subscriptionFailed = true;
      console.warn("Backend event subscription failed", outcome.error);
    }
  }
  if (isCancelled()) {
    hooks.releaseAll();
    return;
  }
  // The five reads.
  const [keyOutcome, settingsOutcome, accountRead, selectionOutcome, statusOutcome] = await Promise.all([
    settle(backendApi.getKey()),
    stamped(backendApi.getSettings()),
    stamped(backendApi.getCachedAccount()),
    stamped(backendApi.getSelection()),
    stamped(backendApi.getVpnStatus()),
  ]);
  if (isCancelled()) return;
  // The key.
  const key = keyOutcome.ok && keyOutcome.value && typeof keyOutcome.value.key === "string" ? keyOutcome.value.key : "";
  const hasKey = key !== "";
  // Refresh when there is a key but no cached account.
  let accountOutcome = accountRead;
  if (hasKey && accountRead.ok && accountRead.value === null) {
    accountOutcome = await stamped(backendApi.refreshAccount());
    if (isCancelled()) return;
  }
  // Apply what succeeded, less what an event has told since.
  if (settingsOutcome.ok && newer(settingsOutcome, "settings")) {
    const { proxyMode, selectedNodeId } = settingsFromState(appStore.get());
    applySettingsAndLocale(
      newer(settingsOutcome, "selection") ? settingsOutcome.value : { ...settingsOutcome.value, proxyMode, selectedNodeId },
    );
  }
  if (selectionOutcome.ok && newer(selectionOutcome, "selection")) applySelection(selectionOutcome.value);
  const account = accountOutcome.ok ? accountOutcome.value : null;
  if (account !== null && account !== undefined && newer(accountOutcome, "account")) applyAccountSnapshot(account);
  if (statusOutcome.ok && newer(statusOutcome, "status")) applyVpnStatus(statusOutcome.value);
  // Failures.
  // A stopped or missing VPN service is no start-up failure: only connecting needs it, and a connect
  // reports its error. The page keeps the status it has.
  const statusFailed = !statusOutcome.ok && !isServiceAbsent(statusOutcome.error);
  // A key that cannot be read, or that the service rejects, fails every retry alike: the key form takes its
  // place. A new key also brings a new account, so the account read does not count then.
  const keyProblem = !keyOutcome.ok
    ? keyProblemFor(keyOutcome.error, true)
    : hasKey && !accountOutcome.ok
      ? keyProblemFor(accountOutcome.error)
      : null;
  const otherReadFailed = statusFailed || [settingsOutcome, selectionOutcome].some((o) => !o.ok);
  if (keyProblem !== null && !subscriptionFailed && !otherReadFailed) {
    askForKey(hooks, keyProblem);
    return;
  }
  const anyReadFailed = otherReadFailed || !keyOutcome.ok || !accountOutcome.ok;
  const accountMissing = hasKey && accountOutcome.ok && (accountOutcome.value === null || accountOutcome.value === undefined);
  if (subscriptionFailed || anyReadFailed || accountMissing) {
    hooks.fail(!keyOutcome.ok ? keyOutcome.error : !accountOutcome.ok ? accountOutcome.error : null);
    return;
  }
  // Core installation.
  if (hasKey) {
    const ensured = await settle(backendApi.ensureRuntime());
    if (isCancelled()) return;
    // Without the service the core cannot be installed; the home screen still works, and a connect
    // reports the service's error.
    if (!ensured.ok && !isServiceAbsent(ensured.error)) {
      hooks.setRuntimeProgress({
        state: "error",
        progress: null,
        detail: ensured.error instanceof Error ? ensured.error.message : null,
      });
      const rejected = keyProblemFor(ensured.error);
      if (rejected !== null) askForKey(hooks, rejected);
      else hooks.fail(ensured.error);
      return;
    }
    const checkError = ensured.ok ? coreCheckFailure(ensured.value) : undefined;
    if (checkError !== undefined) {
      console.warn("Core check failed; the installed core stays in use", checkError);
      hooks.notify("runtime_check_failed_notice");
    }
  }
  // Leave the loading view.
  hooks.succeed();
  appStore.update({ accountKey: key, route: hasKey ? "home" : "onboarding" });
}

/** Leaves the loading view for the key form, which opens with the message. */
function askForKey(hooks: StartupHooks, messageKey: string): void {
  hooks.succeed();
  hooks.askForKey(messageKey);
  appStore.update({ accountKey: "", route: "onboarding" });
}

function ReloadButton({ onClick }: { onClick: () => void }) {
  const { t } = useI18n();
  const ref = useRef<HTMLButtonElement | null>(null);
  useArrivalFocus(ref);
  return (
    <Button ref={ref} variant="secondary" size="icon" aria-label={t("error_reload")} title={t("error_reload")} onClick={onClick}>
      <Icon name="fa-rotate-right" />
    </Button>
  );
}

function installDocumentGuards(): () => void {
  const editable = (target: EventTarget | null) =>
    target instanceof HTMLElement &&
    (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable);
  const guard = (event: Event) => {
    if (!editable(event.target)) event.preventDefault();
  };
  const noMenu = (event: Event) => event.preventDefault();
  document.addEventListener("selectstart", guard, true);
  document.addEventListener("copy", guard, true);
  document.addEventListener("cut", guard, true);
  document.addEventListener("contextmenu", noMenu, true);
  return () => {
    document.removeEventListener("selectstart", guard, true);
    document.removeEventListener("copy", guard, true);
    document.removeEventListener("cut", guard, true);
    document.removeEventListener("contextmenu", noMenu, true);
  };
}

export function App() {
  const state = useAppState();
  const { t } = useI18n();
  const [attempt, setAttempt] = useState(0);
  const [failed, setFailed] = useState(false);
  const [startupError, setStartupError] = useState<unknown>(null);
  const [runtimeProgress, setRuntimeProgress] = useState<RuntimeProgress | null>(null);
  const [keyError, setKeyError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  useEffect(() => installDocumentGuards(), []);
  useEffect(() => installFocusGuard(), []);

  useEffect(() => {
    if (!runningInShell) return undefined;
    let cancelled = false;
    let unsubscribers: Array<() => void> = [];
    const releaseAll = () => {
      const list = unsubscribers;
      unsubscribers = [];
      list.forEach((unsubscribe) => unsubscribe());
    };
    const showError = (error: unknown) => {
      setStartupError(error ?? null);
      setFailed(true);
    };
    runStartup({
      isCancelled: () => cancelled,
      keep: (unsubscribe) => unsubscribers.push(unsubscribe),
      releaseAll,
      setRuntimeProgress: (progress) => {
        if (!cancelled) setRuntimeProgress(progress);
      },
      fail: (error) => {
        if (!cancelled) showError(error);
      },
      succeed: () => {
        setStartupError(null);
        setFailed(false);
      },
      askForKey: (messageKey) => {
        if (!cancelled) setKeyError(messageKey);
      },
      notify: (messageKey) => {
        if (!cancelled) setNotice(messageKey);
      },
    }).catch((error: unknown) => {
      console.error("Application initialization failed", error);
      if (!cancelled) showError(error);
    });
    return () => {
      cancelled = true;
      releaseAll();
    };
  }, [attempt]);

  const platform = detectPlatform();
  const shellClass = cn("app-window-shell", `app-window-shell--${platform}`);

  if (failed) {
    return (
      <div className={shellClass}>
        <TitleBar />
        <main className="page startup-page" role="alert">
          <p>{errorMessageFor(startupError, t)}</p>
          <ReloadButton
            onClick={() => {
              setStartupError(null);
              setFailed(false);
              setAttempt((n) => n + 1);
            }}
          />
        </main>
      </div>
    );
  }

  let view: ReactNode;
  if (state.route === "loading") {
    view = (
      <main className="page startup-page" aria-busy="true">
        <img className="startup-logo" src={logoUrl} alt="Wexo" />
        <Icon name="fa-spinner fa-spin startup-spinner" />
      </main>
    );
  } else if (state.route === "onboarding") {
    view = <OnboardingScreen initialError={keyError} />;
  } else {
    view = <HomeScreen notice={notice} />;
  }

  return (
    <div className={shellClass}>
      <TitleBar />
      <div className="app-window-content" data-route={state.route}>
        {view}
      </div>
      <RuntimeProgressOverlay progress={runtimeProgress} t={t} />
    </div>
  );
}

export function CrashScreen() {
  const { t } = useI18n();
  return (
    <main className="page startup-page" role="alert">
      <p>{t("error_unknown")}</p>
      <ReloadButton onClick={() => window.location.reload()} />
    </main>
  );
}

export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Renderer error", error, info.componentStack);
  }

  render() {
    return this.state.failed ? <CrashScreen /> : this.props.children;
  }
}
