import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { I18nProvider } from "../../i18n/I18nProvider";
import { englishMessages, translate } from "../../i18n/locales";

/** Renders inside the language provider; `rerender` keeps it. */
export const renderWithI18n = (ui: ReactNode) => render(ui, { wrapper: I18nProvider });

/** The English translation function, for components that take `t` as a property. */
export const t = (key: string, params?: Record<string, unknown>) => translate(englishMessages, key, params);

/** Whether a control takes presses: "disabled", "waiting" (busy: focusable, aria-disabled) or "enabled". */
export const availability = (control: HTMLElement) =>
  control.matches(":disabled") ? "disabled" : control.getAttribute("aria-disabled") === "true" ? "waiting" : "enabled";
