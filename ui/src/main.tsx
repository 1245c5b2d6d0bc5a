// The application: mounts the tree over the loading view that index.html brought.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, ErrorBoundary } from "./App";
import { runningInShell } from "./bridge/host";
import { installDragRegions } from "./components/TitleBar";
import { I18nProvider } from "./i18n/I18nProvider";

const rootElement = document.getElementById("app");
if (!rootElement) throw new Error("Missing #app root");

createRoot(rootElement).render(
  <StrictMode>
    <I18nProvider>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </I18nProvider>
  </StrictMode>,
);

if (runningInShell) installDragRegions();
