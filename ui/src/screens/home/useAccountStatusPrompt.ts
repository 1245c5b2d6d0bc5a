import { useEffect } from "react";
import type { AccountProblem } from "../dialogs/AccountStatusDialog";
import type { PanelName } from "./usePanel";

/**
 * Opens the account-status dialog whenever a blocked account is seen, again after every new
 * account snapshot while the problem lasts, and closes it once the problem is gone.
 */
export function useAccountStatusPrompt(
  problem: AccountProblem | null,
  accountKey: string,
  revision: number,
  setPanel: (update: (current: PanelName | null) => PanelName | null) => void,
): void {
  useEffect(() => {
    if (problem && accountKey !== "") setPanel(() => "account-status");
    else if (!problem) setPanel((current) => (current === "account-status" ? null : current));
  }, [problem, accountKey, revision, setPanel]);
}
