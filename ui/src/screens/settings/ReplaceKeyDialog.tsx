import { useEffect, useRef, useState, type FormEvent } from "react";
import { errorMessageFor, runningInShell } from "../../bridge/ipc";
import { busyControl } from "../../components/busyControl";
import { Icon } from "../../components/Icon";
import { Dialog } from "../../components/Modal";
import { Button } from "../../components/ui";
import { appStore } from "../../store/appStore";
import { KeyField } from "../shared/KeyField";
import { storeKey } from "../shared/storeKey";
import type { Translate } from "../shared/types";

export interface ReplaceKeyDialogProps {
  open: boolean;
  t: Translate;
  onOpenChange: (open: boolean) => void;
  onSaved: () => void;
}

/** Takes a new account key; the old one stays in use until the new one is stored and ready. */
export function ReplaceKeyDialog({ open, t, onOpenChange, onSaved }: ReplaceKeyDialogProps) {
  const [key, setKey] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const inputRef = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    if (!open) return;
    setKey("");
    setError(null);
  }, [open]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (savingRef.current) return;
    const trimmed = key.trim();
    if (trimmed === "") {
      setError(t("onboarding_error_empty_key"));
      return;
    }
    savingRef.current = true;
    setSaving(true);
    try {
      if (runningInShell) await storeKey(trimmed);
      appStore.update({ accountKey: trimmed });
      onOpenChange(false);
      if (runningInShell) onSaved();
    } catch (failure) {
      setError(errorMessageFor(failure, t));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={t("settings_replace_key")}
      className="alert-dialog replace-key-dialog"
      initialFocus={inputRef}
    >
      <form onSubmit={(event) => void submit(event)}>
        <KeyField
          id="replace-key-input"
          errorId="replace-key-error"
          inputRef={inputRef}
          label={t("onboarding_key_label")}
          value={key}
          error={error}
          busy={saving}
          onChange={(value) => {
            setKey(value);
            setError(null);
          }}
        />
        <footer className="alert-actions">
          <Button variant="link" type="button" {...busyControl(saving)} onClick={() => onOpenChange(false)}>
            {t("settings_cancel")}
          </Button>
          <Button variant="link" type="submit" {...busyControl(saving)}>
            {saving && <Icon name="fa-spinner fa-spin" />}
            {t("settings_save")}
          </Button>
        </footer>
      </form>
    </Dialog>
  );
}
