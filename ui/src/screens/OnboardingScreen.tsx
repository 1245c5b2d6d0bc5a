// The first screen when no account key is stored: type or fetch a key, then continue home.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { backendApi, errorMessageKeyFor, runningInShell } from "../bridge/ipc";
import { busyControl } from "../components/busyControl";
import { Icon } from "../components/Icon";
import { Button } from "../components/ui";
import { useI18n } from "../i18n/I18nProvider";
import { appStore } from "../store/appStore";
import { KeyField } from "./shared/KeyField";
import { storeKey } from "./shared/storeKey";
import { useTimers } from "./shared/useTimers";

const PREVIEW_DELAY_MS = 300;
type Busy = null | "submit" | "get-key";

/** A demo key of the preview mode; never a real key. */
const previewKey = () => `WEXO-DEMO-${String(Date.now()).slice(-6)}`;

export interface OnboardingScreenProps {
  /** The message the form opens with: start-up found the stored key unreadable or rejected. */
  initialError?: string | null;
}

export function OnboardingScreen({ initialError = null }: OnboardingScreenProps) {
  const { t } = useI18n();
  const schedule = useTimers();
  const [key, setKey] = useState(() => appStore.get().accountKey);
  // A message key, so the text follows a language that loads after it was set.
  const [error, setError] = useState<string | null>(initialError);
  const [busy, setBusyState] = useState<Busy>(null);
  // Enter in the field can submit again before the re-render that disables the buttons.
  const busyRef = useRef<Busy>(null);

  const setBusy = (value: Busy) => {
    busyRef.current = value;
    setBusyState(value);
  };
  const focusField = () => document.getElementById("onboarding-key")?.focus();

  useEffect(() => {
    const timer = setTimeout(focusField, 80);
    return () => clearTimeout(timer);
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busyRef.current) return;
    const trimmed = key.trim();
    if (trimmed === "") {
      setError("onboarding_error_empty_key");
      focusField();
      return;
    }
    setBusy("submit");
    if (!runningInShell) {
      schedule(() => {
        appStore.update({ accountKey: trimmed, route: "home" });
        setBusy(null);
      }, PREVIEW_DELAY_MS);
      return;
    }
    try {
      await storeKey(trimmed);
      appStore.update({ accountKey: trimmed, route: "home" });
    } catch (failure) {
      setError(errorMessageKeyFor(failure));
    } finally {
      setBusy(null);
    }
  };

  const getKey = async () => {
    if (busyRef.current) return;
    setError(null);
    setBusy("get-key");
    if (!runningInShell) {
      schedule(() => {
        setKey(previewKey());
        setBusy(null);
        focusField();
      }, PREVIEW_DELAY_MS);
      return;
    }
    try {
      const reply = await backendApi.requestNewKey();
      setKey(reply.key);
    } catch (failure) {
      setError(errorMessageKeyFor(failure));
    } finally {
      setBusy(null);
      focusField();
    }
  };

  return (
    <main className="page onboarding-page" data-screen="onboarding">
      <div className="onboarding-content">
        <h1>{t("onboarding_title")}</h1>
        <p className="onboarding-subtitle">{t("onboarding_subtitle")}</p>
        <form className="onboarding-form" noValidate onSubmit={(event) => void submit(event)}>
          <KeyField
            id="onboarding-key"
            errorId="onboarding-error"
            label={t("onboarding_key_label")}
            value={key}
            error={error === null ? null : t(error)}
            onChange={(value) => {
              setKey(value);
              setError(null);
            }}
          />
          <Button className="button-full" type="submit" {...busyControl(busy !== null)}>
            {busy === "submit" && <Icon name="fa-spinner fa-spin" />}
            <span>{t("onboarding_submit")}</span>
          </Button>
          <Button className="button-full" variant="secondary" type="button" {...busyControl(busy !== null)} onClick={() => void getKey()}>
            {busy === "get-key" && <Icon name="fa-spinner fa-spin" />}
            <span>{t("onboarding_get_key")}</span>
          </Button>
        </form>
      </div>
    </main>
  );
}
