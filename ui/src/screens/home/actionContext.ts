/** What every home-screen action needs from the screen. */
export interface ActionContext {
  /** Shows a message in the snackbar, by key, so it follows a change of language. */
  show: (messageKey: string) => void;
  /** Starts a timer that the screen clears when it unmounts. */
  schedule: (fn: () => void, ms: number) => void;
}

export const PREVIEW_DELAY_MS = 300;
