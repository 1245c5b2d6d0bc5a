/**
 * The page's one contact point with the native host (the desktop shell).
 *
 * The host injects, before any page script runs, a global object `window.__WEXO_HOST__` of the
 * shape `WexoHost` below. Its presence is the shell's presence flag: without it (a plain browser)
 * the page runs in preview mode with sample data and calls nothing here.
 *
 *   window.__WEXO_HOST__ = {
 *     // Calls a host command; resolves with the command's result, rejects with an error value
 *     // (for example a refused command) that the page passes on unchanged.
 *     invoke(command: string, args?: object): Promise<unknown>,
 *     // Subscribes to an application event pushed by the backend. The handler receives
 *     // {event: string, id: number, payload: unknown}. Resolves with a function that stops the
 *     // delivery and drops the listener on the host side (it may return a promise).
 *     listen(event: string, handler: (e: {event, id, payload}) => void): Promise<() => void>,
 *   }
 *
 * Commands the page invokes:
 *   "ipc_invoke"      {request: {channel: string, payload: any}}  -> IpcResponse {ok, data, error}
 *   "show"            (no args)            shows the hidden main window (opaque, taskbar entry)
 *   "set_focus"       (no args)            focuses the main window
 *   "minimize"        (no args)
 *   "close"           (no args)            a close request; the backend decides hide-to-tray or exit
 *   "set_theme"       {theme: "light" | "dark" | null}   null follows the system
 *   "start_dragging"  (no args)            begins a native window move (primary-button press on a drag region)
 *   "toggle_maximize" (no args)            double-click on a drag region (no effect: not maximizable)
 *   "open_url"        {url: string}        opens an https:// address in the default browser
 * Events the page listens to: "vpn:onStatus", "selection:onChange", "node:onListUpdated",
 * "settings:onChange", "runtime:onProgress".
 */
export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void | Promise<void>;

export interface WexoHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __WEXO_HOST__?: WexoHost;
  }
}

/** The host object, or undefined in a plain browser. */
export function getHost(): WexoHost | undefined {
  return typeof window === "undefined" ? undefined : window.__WEXO_HOST__;
}

/** True in the desktop shell, false in the preview mode; computed once at module evaluation. */
export const runningInShell: boolean = getHost() !== undefined;

const missingHost = () => Promise.reject(new Error("Desktop host is not available"));

export function hostInvoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
  const host = getHost();
  if (!host) return missingHost();
  try {
    return Promise.resolve(host.invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function hostListen(event: string, handler: (event: HostEvent) => void): Promise<Unlisten> {
  const host = getHost();
  if (!host) return missingHost();
  try {
    return Promise.resolve(host.listen(event, handler));
  } catch (error) {
    return Promise.reject(error);
  }
}

/** The current window's commands (granted to window `main`). */
export const currentWindow = {
  show: () => hostInvoke("show"),
  setFocus: () => hostInvoke("set_focus"),
  minimize: () => hostInvoke("minimize"),
  close: () => hostInvoke("close"),
  setTheme: (theme: "light" | "dark" | null) => hostInvoke("set_theme", { theme }),
  startDragging: () => hostInvoke("start_dragging"),
  toggleMaximize: () => hostInvoke("toggle_maximize"),
};

/** The URL opener: https addresses only (the host refuses others). */
export const openUrl = (url: string) => hostInvoke("open_url", { url });
