// Page entry. The loading view is already in index.html (rendered at build time), so the first frames
// paint it without waiting for the application; the window is shown two frames after it, then the
// application loads and takes the view over.
import { currentWindow, runningInShell } from "./bridge/host";
import { installDragRegions } from "./components/dragRegions";
import { installKeyPresses } from "./components/keyPresses";
import "./styles/base.css";
import "./styles/screens.css";

if (!document.getElementById("app")) throw new Error("Missing #app root");

// Before any listener of the application, so that a key's repeats reach none of them.
installKeyPresses();

const startApplication = () =>
  import("./main").catch((error: unknown) => console.error("The application failed to load", error));

if (runningInShell) {
  installDragRegions();
  requestAnimationFrame(() => {
    requestAnimationFrame(() => {
      currentWindow.show().catch(() => undefined);
      currentWindow.setFocus().catch(() => undefined);
      void startApplication();
    });
  });
} else {
  void startApplication();
}
