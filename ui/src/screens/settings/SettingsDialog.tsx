import type { UserSettings } from "../../bridge/types";
import { busyControl } from "../../components/busyControl";
import { Dialog } from "../../components/Modal";
import { scrollCue } from "../../components/scrollCue";
import { Select, type SelectOption } from "../../components/Select";
import { Button, Switch } from "../../components/ui";
import { maskKey } from "../../format/formatters";
import { SUPPORTED_LOCALES } from "../../i18n/locales";
import type { AppState } from "../../store/appStore";
import type { Translate } from "../shared/types";

export type SaveSettings = (changes: Partial<UserSettings>) => Promise<boolean>;

export interface SettingsDialogProps {
  open: boolean;
  state: AppState;
  busy: boolean;
  t: Translate;
  onOpenChange: (open: boolean) => void;
  onSave: SaveSettings;
  onReplaceKey: () => void;
  onLocaleSaved: () => void;
}

const SYSTEM = "system";

function SelectField({ label, value, options, busy, onChange }: { label: string; value: string; options: SelectOption[]; busy: boolean; onChange: (value: string) => void }) {
  return (
    <div className="select-field">
      <span className="field-label">{label}</span>
      <Select value={value} options={options} busy={busy} aria-label={label} onValueChange={onChange} />
    </div>
  );
}

function SwitchRow({ label, summary, checked, busy, onChange }: { label: string; summary: string; checked: boolean; busy: boolean; onChange: (value: boolean) => void }) {
  return (
    <div className="settings-row switch-row">
      <span className="settings-row-copy">
        <strong>{label}</strong>
        <span>{summary}</span>
      </span>
      <Switch checked={checked} {...busyControl(busy)} aria-label={label} onCheckedChange={onChange} />
    </div>
  );
}

/** The user settings, each written as soon as it changes, and the masked key. */
export function SettingsDialog({ open, state, busy, t, onOpenChange, onSave, onReplaceKey, onLocaleSaved }: SettingsDialogProps) {
  const languages: SelectOption[] = [
    { value: SYSTEM, label: t("settings_locale_system_default") },
    ...SUPPORTED_LOCALES.map(({ tag, name }) => ({ value: tag, label: name })),
  ];
  const themes: SelectOption[] = (["system", "light", "dark"] as const).map((value) => ({ value, label: t(`settings_theme_${value}`) }));
  const intervals: SelectOption[] = (["off", "6h", "12h", "24h"] as const).map((value) => ({ value, label: t(`settings_auto_refresh_${value}`) }));

  const changeLocale = async (value: string) => {
    if (await onSave({ locale: value === SYSTEM ? null : value })) onLocaleSaved();
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange} title={t("tab_settings")} className="settings-panel">
      <div className="settings-list ui-scroll-cue" ref={scrollCue}>
        <SelectField label={t("settings_language")} value={state.locale ?? SYSTEM} options={languages} busy={busy} onChange={(v) => void changeLocale(v)} />
        <SelectField
          label={t("settings_theme_label")}
          value={state.theme}
          options={themes}
          busy={busy}
          onChange={(v) => void onSave({ theme: v as UserSettings["theme"] })}
        />
        <SelectField
          label={t("settings_auto_refresh_label")}
          value={state.autoRefresh}
          options={intervals}
          busy={busy}
          onChange={(v) => void onSave({ autoRefresh: v as UserSettings["autoRefresh"] })}
        />
        <SwitchRow
          label={t("settings_close_to_tray_label")}
          summary={t("settings_close_to_tray_summary")}
          checked={state.closeToTray}
          busy={busy}
          onChange={(closeToTray) => void onSave({ closeToTray })}
        />
        <SwitchRow
          label={t("settings_start_on_boot_label")}
          summary={t("settings_start_on_boot_summary")}
          checked={state.startOnBoot}
          busy={busy}
          onChange={(startOnBoot) => void onSave({ startOnBoot })}
        />
        <div className="settings-row key-row">
          <span className="settings-row-copy">
            <strong>{t("onboarding_key_label")}</strong>
            <span>{maskKey(state.accountKey, t("settings_key_missing"))}</span>
          </span>
          <Button variant="link" type="button" onClick={onReplaceKey}>
            {t("settings_replace_key_action")}
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
