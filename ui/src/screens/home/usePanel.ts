import { useCallback, useState } from "react";

export type PanelName = "nodes" | "settings" | "disclosure" | "account-status" | "pro" | "replace-key";

/** The one panel shown over the home screen. */
export function usePanel() {
  const [panel, setPanel] = useState<PanelName | null>(null);

  /** The `onOpenChange` of one panel. Closing clears only that panel, so a late close request
   * (a dialog whose work finished after another panel opened) cannot shut the other one. */
  const openChange = useCallback(
    (name: PanelName) => (open: boolean) => setPanel((current) => (open ? name : current === name ? null : current)),
    [],
  );

  return { panel, setPanel, openChange };
}
