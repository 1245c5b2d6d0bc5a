// Module start: mount the tree and, in the shell, show the window after two frames.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, ErrorBoundary } from "./App";
import { currentWindow, runningInShell } from "./bridge/host";
import { installDragRegions } from "./components/TitleBar";
import { I18nProvider } from "./i18n/I18nProvider";
import "./styles/base.css";
import "./styles/screens.css";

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

if (runningInShell) {
  installDragRegions();
  requestAnimationFrame(() => {
    requestAnimationFrame(() => {
      currentWindow.show().catch(() => undefined);
      currentWindow.setFocus().catch(() => undefined);
    });
  });
}
