import type { Translate } from "../shared/types";

/** What every home-screen action needs from the screen. */
export interface ActionContext {
  t: Translate;
  /** Shows a text in the snackbar. */
  show: (message: string) => void;
  /** Starts a timer that the screen clears when it unmounts. */
  schedule: (fn: () => void, ms: number) => void;
}

export const PREVIEW_DELAY_MS = 300;
