import { openUrl } from "../../bridge/host";

/**
 * Opens a page in the user's browser through the host's opener, and only an https address:
 * anything else (another scheme, a malformed address, a non-text value from the account
 * service) is refused here and nothing is opened.
 */
export function openHttpsUrl(url: unknown): Promise<unknown> {
  if (!isHttpsUrl(url)) return Promise.reject(new Error("Refused to open a non-https address"));
  return openUrl(url);
}

export function isHttpsUrl(url: unknown): url is string {
  if (typeof url !== "string" || !url.startsWith("https://")) return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "https:" && parsed.hostname !== "";
  } catch {
    return false;
  }
}
