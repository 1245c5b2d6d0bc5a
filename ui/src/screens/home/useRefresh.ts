import { backendApi, errorMessageKeyFor, runningInShell } from "../../bridge/ipc";
import { appStore, applyAccountSnapshot, isActiveState } from "../../store/appStore";
import { useBusy } from "../shared/useBusy";
import { PREVIEW_DELAY_MS, type ActionContext } from "./actionContext";

/** One full turn of the refresh icon: the spin never stops half-way. */
export const MIN_REFRESH_SPIN_MS = 750;

/** The text that tells a refresh (or a new key) worked; an active VPN needs a reconnect. */
export const refreshSuccessKey = (connectionState: string) =>
  isActiveState(connectionState) ? "refresh_success_reconnect" : "refresh_success";

/** Re-reads the account and its nodes from the account service. */
export function useRefresh({ show, schedule }: ActionContext) {
  const refreshing = useBusy();

  const refresh = async () => {
    if (refreshing.isBusy()) return;
    refreshing.setBusy(true);
    const started = Date.now();
    const successKey = refreshSuccessKey(appStore.get().connectionState);
    const finish = () => {
      const rest = MIN_REFRESH_SPIN_MS - (Date.now() - started);
      if (rest > 0) schedule(() => refreshing.setBusy(false), rest);
      else refreshing.setBusy(false);
    };
    if (!runningInShell) {
      schedule(() => {
        finish();
        show(successKey);
      }, PREVIEW_DELAY_MS);
      return;
    }
    try {
      applyAccountSnapshot(await backendApi.refreshAccount());
      show(successKey);
    } catch (error) {
      show(errorMessageKeyFor(error));
    } finally {
      finish();
    }
  };

  return { refreshing: refreshing.busy, refresh };
}
