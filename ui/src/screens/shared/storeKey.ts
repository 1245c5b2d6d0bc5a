import { backendApi } from "../../bridge/ipc";
import { applyAccountSnapshot } from "../../store/appStore";

/**
 * Hands a key to the backend, takes the account it returns, and waits until the proxy core is
 * installed for it (the core installation overlay shows the progress meanwhile).
 */
export async function storeKey(key: string): Promise<void> {
  applyAccountSnapshot(await backendApi.replaceKey(key));
  await backendApi.ensureRuntime();
}
