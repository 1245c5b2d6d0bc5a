// The UI backend bridge: the only way from the page to the native backend.
import { hostInvoke, hostListen, runningInShell, type Unlisten } from "./host";
import type {
  AccountPayload,
  AppErrorRecord,
  NodeDelayPayload,
  NodePayload,
  RuntimeProgress,
  SelectionPayload,
  TrafficSample,
  UserSettings,
  VpnStatus,
} from "./types";

export { runningInShell };

export class IpcError extends Error {
  readonly code: string;
  declare readonly details?: Record<string, unknown>;

  constructor(error: AppErrorRecord) {
    super(error.message);
    this.name = "IpcError";
    this.code = error.code;
    if (error.details !== undefined && error.details !== null) this.details = error.details;
  }
}

export const IpcChannels = {
  vpnStart: "vpn:start",
  vpnStop: "vpn:stop",
  vpnToggle: "vpn:toggle",
  vpnGetStatus: "vpn:getStatus",
  vpnGetTraffic: "vpn:getTraffic",
  runtimeEnsure: "runtime:ensure",
  selectionGet: "selection:get",
  selectionSet: "selection:set",
  nodeList: "node:list",
  nodeRefresh: "node:refresh",
  nodeTestDelay: "node:testDelay",
  accountGetInfo: "account:getInfo",
  accountActivate: "account:activate",
  accountReset: "account:reset",
  accountGetBuyProUrl: "account:getBuyProUrl",
  accountGetResetUrl: "account:getResetUrl",
  accountGetActivateUrl: "account:getActivateUrl",
  keyGet: "key:get",
  keyReplace: "key:replace",
  keyRequestNew: "key:requestNew",
  settingsGet: "settings:get",
  settingsSet: "settings:set",
} as const;

export const IpcEvents = {
  vpnStatus: "vpn:onStatus",
  selectionChange: "selection:onChange",
  nodeListUpdated: "node:onListUpdated",
  settingsChange: "settings:onChange",
  runtimeProgress: "runtime:onProgress",
} as const;

export type IpcChannel = (typeof IpcChannels)[keyof typeof IpcChannels];
export type IpcEvent = (typeof IpcEvents)[keyof typeof IpcEvents];

/** Calls `ipc_invoke` and checks the `IpcResponse` envelope. */
export async function ipcInvoke<T = unknown>(channel: string, payload: unknown = null): Promise<T> {
  // A rejection of the framework itself passes through unchanged.
  const reply = (await hostInvoke("ipc_invoke", { request: { channel, payload } })) as
    | Record<string, unknown>
    | null
    | undefined;
  if (!reply || reply.ok !== true) {
    const error = reply?.error as AppErrorRecord | null | undefined;
    throw new IpcError(
      error ?? { code: "UNKNOWN_IPC_ERROR", message: "The backend request failed" },
    );
  }
  if (!Object.prototype.hasOwnProperty.call(reply, "data")) {
    throw new IpcError({
      code: "INVALID_IPC_RESPONSE",
      message: "The backend response did not include data",
    });
  }
  return reply.data as T;
}

/** Subscribes to a backend event; the handler receives the payload alone. */
export async function subscribeEvent<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<() => void> {
  const unlisten: Unlisten = await hostListen(event, (e) => handler(e.payload as T));
  return () => {
    void Promise.resolve()
      .then(() => unlisten())
      .catch(() => undefined);
  };
}

const call = <T>(channel: IpcChannel, payload: unknown = null) => ipcInvoke<T>(channel, payload);

export const backendApi = {
  startVpn: () => call<VpnStatus>(IpcChannels.vpnStart),
  stopVpn: () => call<VpnStatus>(IpcChannels.vpnStop),
  toggleVpn: () => call<VpnStatus>(IpcChannels.vpnToggle),
  getVpnStatus: () => call<VpnStatus>(IpcChannels.vpnGetStatus),
  getTraffic: () => call<TrafficSample>(IpcChannels.vpnGetTraffic),
  ensureRuntime: () => call<unknown>(IpcChannels.runtimeEnsure),
  getSelection: () => call<SelectionPayload>(IpcChannels.selectionGet),
  setSelection: (selection: { mode: SelectionPayload["mode"] } | { nodeId: string }) =>
    call<SelectionPayload>(IpcChannels.selectionSet, selection),
  listCachedNodes: () => call<NodePayload[]>(IpcChannels.nodeList),
  refreshAccount: () => call<AccountPayload>(IpcChannels.nodeRefresh),
  testNodeDelays: () => call<NodeDelayPayload[]>(IpcChannels.nodeTestDelay),
  getCachedAccount: () => call<AccountPayload | null>(IpcChannels.accountGetInfo),
  activateAccount: () => call<AccountPayload>(IpcChannels.accountActivate),
  resetTraffic: () => call<AccountPayload>(IpcChannels.accountReset),
  getBuyProUrl: () => call<{ url: string }>(IpcChannels.accountGetBuyProUrl),
  getResetUrl: () => call<{ url: string }>(IpcChannels.accountGetResetUrl),
  getActivateUrl: () => call<{ url: string }>(IpcChannels.accountGetActivateUrl),
  getKey: () => call<{ key: string | null }>(IpcChannels.keyGet),
  replaceKey: (key: string) => call<AccountPayload>(IpcChannels.keyReplace, { key }),
  requestNewKey: () => call<{ key: string }>(IpcChannels.keyRequestNew),
  getSettings: () => call<UserSettings>(IpcChannels.settingsGet),
  saveSettings: (settings: UserSettings) => call<UserSettings>(IpcChannels.settingsSet, settings),
  onVpnStatus: (handler: (status: VpnStatus) => void) => subscribeEvent(IpcEvents.vpnStatus, handler),
  onSelectionChange: (handler: (selection: SelectionPayload) => void) =>
    subscribeEvent(IpcEvents.selectionChange, handler),
  onAccountChange: (handler: (account: AccountPayload) => void) =>
    subscribeEvent(IpcEvents.nodeListUpdated, handler),
  onSettingsChange: (handler: (settings: UserSettings) => void) =>
    subscribeEvent(IpcEvents.settingsChange, handler),
  onRuntimeProgress: (handler: (progress: RuntimeProgress) => void) =>
    subscribeEvent(IpcEvents.runtimeProgress, handler),
};

export type MessageKeyT = (key: string, params?: Record<string, unknown>) => string;

/** Error code -> message key, first matching row wins. */
export const ERROR_MESSAGE_TABLE: ReadonlyArray<readonly [readonly string[], string]> = [
  [["KEY_INVALID", "KEY_MISMATCH"], "error_key_invalid"],
  [["ACCOUNT_DISABLED"], "account_disabled_status"],
  [["TRAFFIC_EXHAUSTED"], "traffic_exhausted_status"],
  [["MIHOMO_BINARY_NOT_FOUND"], "error_permission"],
  [
    ["NODE_API_NETWORK_ERROR", "NODE_API_TIMEOUT", "MIHOMO_RUNTIME_DOWNLOAD_FAILED", "MIHOMO_RUNTIME_STORAGE_FAILED"],
    "error_network",
  ],
  [
    [
      "MIHOMO_RUNTIME_VERIFY_FAILED",
      "MIHOMO_RUNTIME_SIZE_INVALID",
      "MIHOMO_CORE_URL_INVALID",
      "MIHOMO_CORE_SHA256_INVALID",
      "MIHOMO_CORE_SIZE_INVALID",
      "MIHOMO_CORE_TARGET_UNAVAILABLE",
      "MIHOMO_CORE_RESPONSE_EMPTY",
      "NODE_API_MALFORMED_RESPONSE",
      "NODE_API_RESPONSE_TOO_LARGE",
    ],
    "error_malformed_response",
  ],
  [["NODE_DATA_NOT_READY", "NO_AVAILABLE_NODES"], "error_data_not_ready"],
];

/** The VPN service cannot be reached or is not installed: the failures that only a connect should report. */
const SERVICE_ABSENT_CODES: readonly string[] = ["WINDOWS_VPN_SERVICE_UNREACHABLE", "WINDOWS_VPN_SERVICE_MISSING"];

export function isServiceAbsent(error: unknown): boolean {
  return error instanceof IpcError && SERVICE_ABSENT_CODES.includes(error.code);
}

/**
 * The message for a start-up failure that only another key mends, or null: the service rejected the key, or
 * (`fromKeyRead`) the stored key cannot be read or opened. Retrying would fail the same way for ever.
 */
export function keyProblemFor(error: unknown, fromKeyRead = false): string | null {
  if (!(error instanceof IpcError)) return null;
  if (error.code === "KEY_INVALID" || error.code === "KEY_MISMATCH") return "error_key_invalid";
  if (fromKeyRead && (error.code === "DATA_STORE_READ_FAILED" || error.code === "DATA_STORE_INVALID_JSON")) {
    return "error_key_unreadable";
  }
  return null;
}

export function errorMessageKeyFor(error: unknown): string {
  if (!(error instanceof IpcError)) return "error_unknown";
  for (const [codes, key] of ERROR_MESSAGE_TABLE) {
    if (codes.includes(error.code)) return key;
  }
  return "error_unknown";
}

export function errorMessageFor(error: unknown, t: MessageKeyT): string {
  return t(errorMessageKeyFor(error));
}
