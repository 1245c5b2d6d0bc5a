// The UI state store.
import { useSyncExternalStore } from "react";
import { runningInShell } from "../bridge/host";
import type {
  AccountPayload,
  AppTheme,
  AutoRefreshInterval,
  ConnectionState,
  NodePayload,
  ProxyMode,
  SelectionPayload,
  UserSettings,
  VpnStatus,
} from "../bridge/types";
import { normalizeLocale } from "../i18n/locales";
import { applyTheme } from "../theme/applyTheme";

export type Route = "loading" | "onboarding" | "home";

export interface NodeView {
  id: string;
  name: string;
  country: string;
  city: string;
  type: string;
  sponsor?: string;
  sponsorUrl?: string;
  proOnly: boolean;
  available: boolean;
  selectable: boolean;
  delayMs?: number;
}

export interface AppState {
  route: Route;
  locale: string | null;
  accountKey: string;
  connectionState: ConnectionState | string;
  connectedAt: number | null;
  mode: ProxyMode | string;
  selectedNodeId: string | null;
  nodes: NodeView[];
  sessionUploadBytes: number;
  sessionDownloadBytes: number;
  uploadSpeedBps: number;
  downloadSpeedBps: number;
  remainingBytes: number;
  totalBytes: number;
  speedLimitMbps: number;
  deviceLimit: number;
  accountEnabled: boolean;
  accountSnapshotRevision: number;
  isPro: boolean;
  autoRefresh: AutoRefreshInterval;
  closeToTray: boolean;
  startOnBoot: boolean;
  theme: AppTheme;
}

type Listener = (state: AppState) => void;
type Partial_ = Partial<AppState>;

export class AppStore {
  state: AppState;
  listeners = new Set<Listener>();

  constructor(initial: AppState) {
    this.state = initial;
  }

  get = (): AppState => this.state;

  update = (partial: Partial_ | ((state: AppState) => Partial_)): void => {
    const patch = typeof partial === "function" ? partial(this.state) : partial;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener(this.state);
  };

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    listener(this.state);
    return () => {
      this.listeners.delete(listener);
    };
  };
}

export function createInitialState(): AppState {
  return {
    route: "loading",
    locale: null,
    accountKey: "",
    connectionState: "disconnected",
    connectedAt: null,
    mode: "split",
    selectedNodeId: null,
    nodes: [],
    sessionUploadBytes: 0,
    sessionDownloadBytes: 0,
    uploadSpeedBps: 0,
    downloadSpeedBps: 0,
    remainingBytes: 0,
    totalBytes: 0,
    speedLimitMbps: 0,
    deviceLimit: 0,
    accountEnabled: true,
    accountSnapshotRevision: 0,
    isPro: false,
    autoRefresh: "12h",
    closeToTray: true,
    startOnBoot: false,
    theme: "system",
  };
}

const GIB = 1024 ** 3;

/** A placeholder key of the preview mode; no real key. */
export const PREVIEW_ACCOUNT_KEY = "preview-0000-0000-0000-000000000000";

/** Initial state of the preview mode (plain browser); `screen=home` starts on the home route. */
export function createPreviewState(search: string = typeof location === "undefined" ? "" : location.search): AppState {
  const nodes: NodeView[] = [
    { id: "us-seattle", name: "Seattle 01", country: "us", city: "Seattle", type: "VL", sponsor: "Wexo", sponsorUrl: "https://example.com/", proOnly: false, available: true, selectable: true, delayMs: 184 },
    { id: "jp-tokyo", name: "Tokyo 02", country: "jp", city: "Tokyo", type: "HY", proOnly: false, available: true, selectable: true, delayMs: 328 },
    { id: "sg-singapore", name: "Singapore Pro", country: "sg", city: "Singapore", type: "VL", proOnly: true, available: true, selectable: false, delayMs: 246 },
    { id: "de-frankfurt", name: "Frankfurt 01", country: "de", city: "Frankfurt", type: "TR", sponsor: "Nordlicht Hosting", sponsorUrl: "https://example.org/", proOnly: false, available: true, selectable: true, delayMs: 2460 },
    { id: "gb-london", name: "London Pro", country: "gb", city: "London", type: "TU", proOnly: true, available: true, selectable: false, delayMs: 3140 },
  ];
  const state: AppState = {
    ...createInitialState(),
    route: "onboarding",
    nodes,
    selectedNodeId: "us-seattle",
    remainingBytes: Math.round(32.6 * GIB),
    totalBytes: 50 * GIB,
    speedLimitMbps: 20,
    deviceLimit: 2,
    isPro: false,
  };
  if (new URLSearchParams(search).get("screen") === "home") {
    state.route = "home";
    state.accountKey = PREVIEW_ACCOUNT_KEY;
  }
  return state;
}

export const appStore = new AppStore(runningInShell ? createInitialState() : createPreviewState());

export function useAppState(store: AppStore = appStore): AppState {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

export function isActiveState(state: string): boolean {
  return state === "connected" || state === "connecting" || state === "reconnecting";
}

export function toNodeView(node: NodePayload): NodeView {
  const country = typeof node.country === "string" ? node.country.trim().toLowerCase() : "";
  const view: NodeView = {
    id: node.id,
    name: node.name,
    country: country || "un",
    city: typeof node.city === "string" ? node.city.trim() : "",
    type: node.nodeType,
    proOnly: node.proOnly,
    available: node.available,
    selectable: node.selectable,
  };
  if (node.sponsor !== null && node.sponsor !== undefined) view.sponsor = node.sponsor;
  if (node.sponsorUrl !== null && node.sponsorUrl !== undefined) view.sponsorUrl = node.sponsorUrl;
  return view;
}

export const isLocked = (node: NodeView, isPro: boolean) => node.proOnly && !isPro;

/** Whether the user may pick the node: not locked by tier and listed by the backend's configuration. */
export const canChoose = (node: NodeView, isPro: boolean) => !isLocked(node, isPro) && node.selectable;

export function applyAccountSnapshot(account: AccountPayload, store: AppStore = appStore): void {
  store.update((state) => {
    const nodes = (account.nodes ?? []).map(toNodeView);
    // The backend refuses nodes its configuration leaves out, so the page never re-picks one.
    const usable = (node: NodeView) => canChoose(node, account.isPro);
    const current = nodes.find((node) => node.id === state.selectedNodeId);
    const selectedNodeId =
      current && usable(current) ? current.id : (nodes.find(usable)?.id ?? null);
    return {
      nodes,
      selectedNodeId,
      remainingBytes: account.traffic.remaining,
      totalBytes: account.traffic.total,
      speedLimitMbps: account.speedLimit,
      deviceLimit: account.deviceLimit,
      accountEnabled: account.enabled,
      isPro: account.isPro,
      accountSnapshotRevision: state.accountSnapshotRevision + 1,
    };
  });
}

export function applySettings(settings: UserSettings, store: AppStore = appStore): void {
  const locale = settings.locale === null || settings.locale === undefined ? null : normalizeLocale(settings.locale);
  const themeChanged = settings.theme !== store.get().theme;
  store.update({
    locale,
    mode: settings.proxyMode,
    selectedNodeId: settings.selectedNodeId,
    autoRefresh: settings.autoRefresh,
    closeToTray: settings.closeToTray,
    startOnBoot: settings.startOnBoot,
    theme: settings.theme,
  });
  if (themeChanged) applyTheme(settings.theme);
}

/** The reverse mapping: the `UserSettings` that the store describes. */
export function settingsFromState(state: AppState): UserSettings {
  return {
    proxyMode: state.mode as ProxyMode,
    selectedNodeId: state.selectedNodeId,
    locale: state.locale,
    autoRefresh: state.autoRefresh,
    closeToTray: state.closeToTray,
    startOnBoot: state.startOnBoot,
    theme: state.theme,
  };
}

export function applySelection(selection: SelectionPayload, store: AppStore = appStore): void {
  store.update({ mode: selection.mode, selectedNodeId: selection.nodeId ?? null });
}

export function applyVpnStatus(status: VpnStatus, store: AppStore = appStore): void {
  store.update(() => {
    const patch: Partial_ = { connectionState: status.state, connectedAt: status.connectedAtMs ?? null };
    if (status.state === "disconnected" || status.state === "error") {
      patch.sessionUploadBytes = 0;
      patch.sessionDownloadBytes = 0;
      patch.uploadSpeedBps = 0;
      patch.downloadSpeedBps = 0;
    }
    return patch;
  });
}

// Derived values.
export const isTrafficExhausted = (s: AppState) => s.totalBytes > 0 && s.remainingBytes === 0;
export const isAccountBlocked = (s: AppState) => !s.accountEnabled || isTrafficExhausted(s);
export const quotaPercent = (s: AppState) =>
  s.totalBytes > 0 ? Math.floor(100 * Math.min(1, Math.max(0, s.remainingBytes / s.totalBytes))) : 0;
export const selectedNode = (s: AppState) => s.nodes.find((node) => node.id === s.selectedNodeId);
