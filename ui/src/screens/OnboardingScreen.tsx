// Placeholder of the onboarding screen (Part 4.108); the screens issue replaces it.
import { useI18n } from "../i18n/I18nProvider";

export function OnboardingScreen() {
  const { t } = useI18n();
  return (
    <main className="page onboarding-page" data-screen="onboarding">
      <div className="onboarding-content">
        <h1>{t("onboarding_title")}</h1>
        <p className="onboarding-subtitle">{t("onboarding_subtitle")}</p>
      </div>
    </main>
  );
}
