// Theme application.
import { currentWindow, runningInShell } from "../bridge/host";
import type { AppTheme } from "../bridge/types";

export function applyTheme(theme: AppTheme): void {
  const root = document.documentElement;
  if (theme === "light" || theme === "dark") root.setAttribute("data-theme", theme);
  else root.removeAttribute("data-theme");
  if (!runningInShell) return;
  const native = theme === "light" || theme === "dark" ? theme : null;
  currentWindow.setTheme(native).catch((error: unknown) => {
    console.warn("Failed to sync window theme", error);
  });
}
