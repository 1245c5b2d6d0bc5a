import { isTrafficExhausted, type AppState } from "../../store/appStore";
import type { AccountProblem } from "../dialogs/AccountStatusDialog";

/** Why the account cannot connect; a disabled key wins over an exhausted quota. */
export function accountProblem(state: AppState): AccountProblem | null {
  if (!state.accountEnabled) return "disabled";
  if (isTrafficExhausted(state)) return "exhausted";
  return null;
}

const STATUS_KEYS: Record<string, string> = {
  disconnected: "status_disconnected",
  connecting: "status_connecting",
  connected: "status_connected",
  reconnecting: "status_reconnecting",
  error: "status_error",
};

/** The message key of the status line and of the dial's accessible name. */
export function statusLabelKey(state: AppState): string {
  const problem = accountProblem(state);
  if (problem === "disabled") return "account_disabled_status";
  if (problem === "exhausted") return "traffic_exhausted_status";
  return STATUS_KEYS[state.connectionState] ?? "status_disconnected";
}
