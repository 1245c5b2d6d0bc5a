import { backendApi, errorMessageKeyFor, runningInShell } from "../../bridge/ipc";
import type { ProxyMode } from "../../bridge/types";
import { appStore, applySelection, type NodeView } from "../../store/appStore";
import { useBusy } from "../shared/useBusy";
import { canChoose } from "../nodes/nodeOrder";
import type { ActionContext } from "./actionContext";

/** Mode changes and node choices; both go through "selection:set", one at a time. */
export function useSelection({ show }: ActionContext, closeSheet: () => void) {
  const selecting = useBusy();

  const run = async (request: Parameters<typeof backendApi.setSelection>[0], onSuccess?: () => void) => {
    selecting.setBusy(true);
    try {
      applySelection(await backendApi.setSelection(request));
      onSuccess?.();
    } catch (error) {
      show(errorMessageKeyFor(error));
    } finally {
      selecting.setBusy(false);
    }
  };

  const changeMode = async (mode: string) => {
    if (selecting.isBusy() || mode === appStore.get().mode) return;
    if (!runningInShell) {
      appStore.update({ mode });
      return;
    }
    // The selector shows the old mode until the reply or an event changes the store.
    await run({ mode: mode as ProxyMode });
  };

  const selectNode = async (node: NodeView) => {
    // The node already selected is sent again: the backend may have lost it.
    const { isPro } = appStore.get();
    if (selecting.isBusy() || !canChoose(node, isPro)) return;
    if (!runningInShell) {
      appStore.update({ selectedNodeId: node.id });
      closeSheet();
      return;
    }
    await run({ nodeId: node.id }, closeSheet);
  };

  return { selecting: selecting.busy, changeMode, selectNode };
}
