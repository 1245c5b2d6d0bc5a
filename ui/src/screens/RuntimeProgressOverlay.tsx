// Core installation overlay.
import { useEffect, useRef } from "react";
import type { RuntimeProgress } from "../bridge/types";
import { focusNear, focusOwner, screenControl } from "../components/focusGuard";
import { Icon } from "../components/Icon";

type T = (key: string, params?: Record<string, unknown>) => string;

const STATES: Record<string, { title: string; message: string }> = {
  checking: { title: "runtime_download_title", message: "runtime_checking_message" },
  downloading: { title: "runtime_download_title", message: "runtime_downloading_message" },
  updating: { title: "runtime_update_title", message: "runtime_updating_message" },
  verifying: { title: "runtime_download_title", message: "runtime_verifying_message" },
  installing: { title: "runtime_download_title", message: "runtime_installing_message" },
};

export function RuntimeProgressOverlay({ progress, t }: { progress: RuntimeProgress | null; t: T }) {
  const sectionRef = useRef<HTMLElement | null>(null);
  const texts = progress ? STATES[progress.state] : undefined;
  const visible = texts !== undefined;

  useEffect(() => {
    if (!visible) return undefined;
    // Where the focus was (the open dialog's control, say); it goes back there when the overlay ends.
    const before = focusOwner();
    // A screen that arrives while the overlay holds the focus (start-up going home) finds it taken.
    const screen = document.querySelector("main");
    sectionRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" && event.key !== "Tab") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      sectionRef.current?.focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      // The section has gone, and the focus with it; a focus that something else took meanwhile stays.
      // It goes back where it was, or next to it when that control was disabled meanwhile; on a screen
      // that came meanwhile, to its main control.
      const now = document.activeElement;
      if (now !== null && now !== document.body) return;
      if (before !== null && focusNear(before)) return;
      if (before !== null || document.querySelector("main") !== screen) screenControl()?.focus();
    };
  }, [visible]);

  if (!progress || !texts) return null;
  const percent = progress.state === "downloading" && progress.progress !== null ? progress.progress : null;
  return (
    <div className="runtime-blocking-overlay" role="presentation">
      <section
        ref={sectionRef}
        className="runtime-blocking-dialog"
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-busy="true"
        aria-labelledby="runtime-dialog-title"
      >
        <div className="runtime-dialog-icon" aria-hidden="true">
          <Icon name="fa-spinner fa-spin" />
        </div>
        <h2 id="runtime-dialog-title">{t(texts.title)}</h2>
        <p>{t(texts.message)}</p>
        {percent !== null && (
          <>
            <div className="runtime-progress" aria-label={`${percent}%`}>
              <span className="runtime-progress-bar" style={{ width: `${percent}%` }} />
            </div>
            <span className="runtime-progress-label">{`${percent}%`}</span>
          </>
        )}
      </section>
    </div>
  );
}
