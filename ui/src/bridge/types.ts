// Records exchanged with the backend.
export type ProxyMode = "split" | "smart" | "global";
export type AppTheme = "system" | "light" | "dark";
export type AutoRefreshInterval = "off" | "6h" | "12h" | "24h";
export type ConnectionState = "connected" | "connecting" | "reconnecting" | "disconnected" | "error";

export interface AppErrorRecord {
  code: string;
  message: string;
  details?: Record<string, unknown>;
}

export interface IpcResponse<T = unknown> {
  ok: boolean;
  data?: T;
  error?: AppErrorRecord | null;
}

export interface UserSettings {
  proxyMode: ProxyMode;
  selectedNodeId: string | null;
  locale: string | null;
  autoRefresh: AutoRefreshInterval;
  closeToTray: boolean;
  startOnBoot: boolean;
  theme: AppTheme;
}

export interface SelectionPayload {
  mode: ProxyMode;
  nodeId: string | null;
}

export interface TrafficQuota {
  used: number;
  total: number;
  remaining: number;
}

export interface NodePayload {
  id: string;
  name: string;
  nodeType: string;
  country?: string | null;
  city?: string | null;
  sponsor?: string | null;
  sponsorUrl?: string | null;
  proOnly: boolean;
  available: boolean;
  /** The backend's configuration lists the node for this account: only such a node can be chosen. */
  selectable: boolean;
}

export interface AccountPayload {
  uuid: string;
  enabled: boolean;
  isPro: boolean;
  traffic: TrafficQuota;
  speedLimit: number;
  deviceLimit: number;
  nodes: NodePayload[];
}

export interface VpnStatus {
  state: ConnectionState;
  detail?: string | null;
  connectedAtMs: number | null;
}

export interface TrafficSample {
  uploadTotal: number;
  downloadTotal: number;
  sampledAtMs: number;
}

export type RuntimeState =
  | "idle"
  | "checking"
  | "skipped"
  | "downloading"
  | "updating"
  | "verifying"
  | "installing"
  | "ready"
  | "error";

export interface RuntimeProgress {
  state: RuntimeState;
  progress: number | null;
  detail: string | null;
}

export interface NodeDelayPayload {
  nodeId: string;
  delayMs: number | null;
}
