import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { englishMessages, type MessageTable } from "./messages/en-US";
import { loadMessages, normalizeLocale, systemLocale, translate, type LocaleTag, type TranslateParams } from "./locales";

export interface I18nValue {
  locale: LocaleTag;
  messagesReady: boolean;
  setLocale: (value: string | null) => void;
  t: (key: string, params?: TranslateParams) => string;
}

const I18nContext = createContext<I18nValue | null>(null);

// The provider's setLocale, reachable from outside React (applySettingsAndLocale).
let activeSetLocale: ((value: string | null) => void) | null = null;

/** Sets the interface language through the mounted provider; null follows the system. */
export function setLocale(value: string | null): void {
  activeSetLocale?.(value);
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<LocaleTag>(() => systemLocale());
  const [table, setTable] = useState<MessageTable>(englishMessages);
  const [messagesReady, setMessagesReady] = useState<boolean>(() => locale === "en-US");

  const setLocaleFn = useCallback((value: string | null) => {
    setLocaleState(value === null ? systemLocale() : normalizeLocale(value));
  }, []);

  useEffect(() => {
    activeSetLocale = setLocaleFn;
    return () => {
      if (activeSetLocale === setLocaleFn) activeSetLocale = null;
    };
  }, [setLocaleFn]);

  useEffect(() => {
    let cancelled = false;
    document.documentElement.setAttribute("lang", locale);
    setMessagesReady(locale === "en-US");
    loadMessages(locale).then(
      (loaded) => {
        if (cancelled) return;
        setTable(loaded);
        setMessagesReady(true);
      },
      (error: unknown) => {
        console.warn(`Failed to load locale ${locale}`, error);
        if (cancelled) return;
        setTable(englishMessages);
        setMessagesReady(true);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [locale]);

  const t = useCallback((key: string, params?: TranslateParams) => translate(table, key, params), [table]);

  const value = useMemo<I18nValue>(
    () => ({ locale, messagesReady, setLocale: setLocaleFn, t }),
    [locale, messagesReady, setLocaleFn, t],
  );

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error("useI18n must be used within I18nProvider");
  return value;
}
