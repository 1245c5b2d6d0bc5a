import { backendApi, errorMessageKeyFor, runningInShell } from "../../bridge/ipc";
import { appStore } from "../../store/appStore";
import { useBusy } from "../shared/useBusy";
import { PREVIEW_DELAY_MS, type ActionContext } from "./actionContext";

const PREVIEW_DELAYS = [142, 286, 231, 2380, 3180];

/** Gives the listed nodes their measured delay; the others keep what they had. */
export function applyDelays(delays: ReadonlyMap<string, number>): void {
  appStore.update((state) => ({
    nodes: state.nodes.map((node) => (delays.has(node.id) ? { ...node, delayMs: delays.get(node.id) } : node)),
  }));
}

/** Measures every node's latency through the running core. */
export function useLatencyTest({ show, schedule }: ActionContext) {
  const testing = useBusy();

  const test = async () => {
    if (testing.isBusy() || appStore.get().connectionState !== "connected") return;
    testing.setBusy(true);
    if (!runningInShell) {
      schedule(() => {
        const nodes = appStore.get().nodes;
        applyDelays(new Map(nodes.slice(0, PREVIEW_DELAYS.length).map((node, i) => [node.id, PREVIEW_DELAYS[i]])));
        testing.setBusy(false);
      }, PREVIEW_DELAY_MS);
      return;
    }
    try {
      const results = await backendApi.testNodeDelays();
      const delays = new Map<string, number>();
      for (const { nodeId, delayMs } of results) if (typeof delayMs === "number") delays.set(nodeId, delayMs);
      applyDelays(delays);
    } catch (error) {
      show(errorMessageKeyFor(error));
    } finally {
      testing.setBusy(false);
    }
  };

  return { testing: testing.busy, test };
}
