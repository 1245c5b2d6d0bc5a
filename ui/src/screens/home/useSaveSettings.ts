import { backendApi, errorMessageKeyFor, runningInShell } from "../../bridge/ipc";
import type { UserSettings } from "../../bridge/types";
import { normalizeLocale } from "../../i18n/locales";
import { appStore, applySettings, settingsFromState } from "../../store/appStore";
import { useBusy } from "../shared/useBusy";
import type { ActionContext } from "./actionContext";

/**
 * Writes changed settings at once: the store shows them before the backend answers, and a
 * failed write puts the previous settings and language back.
 */
export function useSaveSettings({ show }: ActionContext, setLocale: (locale: string | null) => void) {
  const saving = useBusy();
  const localeOf = (settings: UserSettings) => (settings.locale === null ? null : normalizeLocale(settings.locale));

  const save = async (changes: Partial<UserSettings>): Promise<boolean> => {
    const previous = settingsFromState(appStore.get());
    const next: UserSettings = { ...previous, ...changes };
    applySettings(next);
    if (!runningInShell) {
      setLocale(localeOf(next));
      return true;
    }
    saving.setBusy(true);
    try {
      const stored = await backendApi.saveSettings(next);
      applySettings(stored);
      setLocale(localeOf(stored));
      return true;
    } catch (error) {
      applySettings(previous);
      setLocale(localeOf(previous));
      show(errorMessageKeyFor(error));
      return false;
    } finally {
      saving.setBusy(false);
    }
  };

  return { saving: saving.busy, save };
}
