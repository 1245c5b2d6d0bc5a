import { backendApi, isServiceAbsent } from "../../bridge/ipc";
import { applyAccountSnapshot } from "../../store/appStore";

/**
 * Hands a key to the backend, takes the account it returns, and waits until the proxy core is
 * installed for it (the core installation overlay shows the progress meanwhile). A missing or
 * stopped VPN service leaves the core uninstalled but the key stored: the user goes on, and a
 * connect reports the service's error.
 */
export async function storeKey(key: string): Promise<void> {
  applyAccountSnapshot(await backendApi.replaceKey(key));
  await backendApi.ensureRuntime().catch((error: unknown) => {
    if (!isServiceAbsent(error)) throw error;
  });
}
