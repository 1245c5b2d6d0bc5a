// Dialog and Sheet.
import { useEffect, useId, useRef, useState, type ReactNode, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { cn } from "./cn";
import { Icon } from "./Icon";
import { Button } from "./ui";

export const FOCUSABLE_SELECTOR = "button, [href], input, select, textarea, [tabindex]:not([tabindex='-1'])";
export const DIALOG_EXIT_MS = 200;
export const SHEET_EXIT_MS = 240;

interface ModalKind {
  overlay: string;
  panel: string;
  header: string;
  exitMs: number;
}

const DIALOG: ModalKind = { overlay: "ui-overlay-dialog", panel: "ui-dialog", header: "ui-dialog-header", exitMs: DIALOG_EXIT_MS };
const SHEET: ModalKind = { overlay: "ui-overlay-sheet", panel: "ui-sheet", header: "ui-sheet-header", exitMs: SHEET_EXIT_MS };

export interface ModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  children?: ReactNode;
  className?: string;
}

/** Tab trap: wraps focus at the ends of the panel's focusable elements. */
export function trapTab(event: ReactKeyboardEvent<HTMLElement> | KeyboardEvent, panel: HTMLElement): void {
  if (event.key !== "Tab") return;
  const focusable = Array.from(panel.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR));
  if (focusable.length === 0) return;
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  const active = document.activeElement;
  if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

function Modal({ kind, open, onOpenChange, title, titleIcon, children, className }: ModalProps & { kind: ModalKind; titleIcon?: ReactNode }) {
  const { t } = useI18n();
  const titleId = useId();
  const [mounted, setMounted] = useState(open);
  const panelRef = useRef<HTMLElement | null>(null);
  const opener = useRef<Element | null>(null);
  const onOpenChangeRef = useRef(onOpenChange);
  onOpenChangeRef.current = onOpenChange;

  // Open and close lifecycle.
  useEffect(() => {
    if (open) {
      if (!opener.current) opener.current = document.activeElement;
      setMounted(true);
      const timer = setTimeout(() => {
        const panel = panelRef.current;
        panel?.querySelector<HTMLElement>(FOCUSABLE_SELECTOR)?.focus();
      }, 0);
      return () => clearTimeout(timer);
    }
    const timer = setTimeout(() => {
      setMounted(false);
      const back = opener.current as HTMLElement | null;
      opener.current = null;
      back?.focus?.();
    }, kind.exitMs);
    return () => clearTimeout(timer);
  }, [open, kind.exitMs]);

  // Focus back to the opener when the component itself goes away.
  useEffect(
    () => () => {
      const back = opener.current as HTMLElement | null;
      opener.current = null;
      back?.focus?.();
    },
    [],
  );

  // Escape closes every open overlay.
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onOpenChangeRef.current(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  if (!mounted) return null;
  const closedProps = open ? {} : { "aria-hidden": true, inert: true };
  return (
    <div className={cn("ui-overlay", kind.overlay)} role="presentation" data-state={open ? "open" : "closed"} {...closedProps}>
      <button
        type="button"
        className="ui-overlay-backdrop"
        aria-label={t("dialog_close")}
        tabIndex={-1}
        onClick={() => {
          if (open) onOpenChange(false);
        }}
      />
      <section
        ref={panelRef}
        className={cn(kind.panel, className)}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={(event) => {
          if (panelRef.current) trapTab(event, panelRef.current);
        }}
      >
        <header className={kind.header}>
          <h2 id={titleId}>
            {titleIcon}
            {title}
          </h2>
          <Button variant="ghost" size="icon" type="button" aria-label={t("dialog_close")} onClick={() => onOpenChange(false)}>
            <Icon name="fa-xmark" />
          </Button>
        </header>
        {children}
      </section>
    </div>
  );
}

export function Dialog(props: ModalProps & { titleIcon?: ReactNode }) {
  return <Modal kind={DIALOG} {...props} />;
}

export function Sheet(props: ModalProps) {
  return <Modal kind={SHEET} {...props} />;
}
