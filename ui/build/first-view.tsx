// Build time only: the markup of the page's first view, rendered from the tree the application mounts in
// the desktop shell, in the state it starts from (the loading view), for index.html; the application
// hydrates it.
import { renderToString } from "react-dom/server";
import { App, ErrorBoundary } from "../src/App";
import { I18nProvider } from "../src/i18n/I18nProvider";
import { appStore, createInitialState } from "../src/store/appStore";

export function renderFirstView(): string {
  // Rendered outside the shell, the store starts in the preview mode's state.
  appStore.update(createInitialState());
  return renderToString(
    <I18nProvider>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </I18nProvider>,
  );
}
