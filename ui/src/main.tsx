// The application: mounts the tree on #app, where index.html already shows the loading view.
import { StrictMode } from "react";
import { createRoot, hydrateRoot } from "react-dom/client";
import { App, ErrorBoundary } from "./App";
import { runningInShell } from "./bridge/host";
import { I18nProvider } from "./i18n/I18nProvider";

const rootElement = document.getElementById("app");
if (!rootElement) throw new Error("Missing #app root");

const tree = (
  <StrictMode>
    <I18nProvider>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </I18nProvider>
  </StrictMode>
);

if (runningInShell) {
  // The shell starts where the page's markup does (the loading view): take that markup over instead of
  // building it again.
  hydrateRoot(rootElement, tree);
} else {
  createRoot(rootElement).render(tree);
}
