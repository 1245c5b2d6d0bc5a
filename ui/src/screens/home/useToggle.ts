import { backendApi, errorMessageKeyFor, runningInShell } from "../../bridge/ipc";
import { appStore, applyVpnStatus, isActiveState, isAccountBlocked } from "../../store/appStore";
import { useBusy } from "../shared/useBusy";
import { PREVIEW_DELAY_MS, type ActionContext } from "./actionContext";

/** Connect or disconnect through the dial. */
export function useToggle({ show, schedule }: ActionContext) {
  const toggling = useBusy();

  const toggle = async () => {
    const state = appStore.get();
    if (toggling.isBusy() || isAccountBlocked(state) || state.connectionState === "connecting") return;
    if (!runningInShell) {
      if (state.connectionState === "connected" || state.connectionState === "reconnecting") {
        applyVpnStatus({ state: "disconnected", detail: null, connectedAtMs: null });
      } else {
        appStore.update({ connectionState: "connecting" });
        schedule(() => applyVpnStatus({ state: "connected", detail: null, connectedAtMs: Date.now() }), PREVIEW_DELAY_MS);
      }
      return;
    }
    toggling.setBusy(true);
    // Show "connecting" at once; a reconnecting connection is already on its way.
    if (!isActiveState(state.connectionState)) appStore.update({ connectionState: "connecting" });
    try {
      applyVpnStatus(await backendApi.toggleVpn());
    } catch (error) {
      show(errorMessageKeyFor(error));
      try {
        applyVpnStatus(await backendApi.getVpnStatus());
      } catch {
        appStore.update({ connectionState: "error" });
      }
    } finally {
      toggling.setBusy(false);
    }
  };

  return { toggling: toggling.busy, toggle };
}
