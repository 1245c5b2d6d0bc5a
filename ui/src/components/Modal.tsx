// Dialog and Sheet.
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { useI18n } from "../i18n/I18nProvider";
import { cn } from "./cn";
import { enteredControl } from "./focusEdges";
import { Icon } from "./Icon";
import { firstControl, focusableIn } from "./focusable";
import { attachRoot, createLayer, isCovered, leaveLayer, openLayer, releaseLayer, subscribeLayers } from "./modalLayers";
import { Button } from "./ui";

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
  /** Takes the focus on opening in place of the panel's first focusable element. */
  initialFocus?: RefObject<HTMLElement | null>;
}

/**
 * Tab trap: wraps focus at the ends of the panel's focusable elements. Entering a box that draws only
 * some of its controls, or wrapping into it, lands on the box's own first (or, backwards, last) control.
 */
export function trapTab(event: ReactKeyboardEvent<HTMLElement> | KeyboardEvent, panel: HTMLElement): void {
  if (event.key !== "Tab") return;
  const active = document.activeElement;
  // A select list opened from the panel lives in its own layer and moves the focus itself.
  if (!active || !panel.contains(active)) return;
  const focusable = focusableIn(panel);
  if (focusable.length === 0) return;
  const step = event.shiftKey ? -1 : 1;
  const at = active === panel ? (event.shiftKey ? 0 : -1) : focusable.indexOf(active as HTMLElement);
  if (at < 0 && active !== panel) return;
  const wraps = at + step < 0 || at + step >= focusable.length;
  const next = focusable[(at + step + focusable.length) % focusable.length];
  const target = enteredControl(next, event.shiftKey ? "last" : "first", active, panel, wraps);
  // Otherwise the browser moves on as usual.
  if (!wraps && target === next) return;
  event.preventDefault();
  target.focus();
}

function Modal({ kind, open, onOpenChange, title, titleIcon, children, className, initialFocus }: ModalProps & { kind: ModalKind; titleIcon?: ReactNode }) {
  const { t } = useI18n();
  const titleId = useId();
  const [mounted, setMounted] = useState(open);
  const panelRef = useRef<HTMLElement | null>(null);
  const [layer] = useState(createLayer);
  const covered = useSyncExternalStore(subscribeLayers, () => isCovered(layer));
  const onOpenChangeRef = useRef(onOpenChange);
  onOpenChangeRef.current = onOpenChange;

  // Open and close lifecycle. Layout effects, so that the opener is read before anything moves
  // the focus and before the passive effects of the overlays opened in the same commit.
  useLayoutEffect(() => {
    if (open) {
      openLayer(layer);
      setMounted(true);
      const timer = setTimeout(() => {
        const panel = panelRef.current;
        if (!panel) return;
        const wanted = initialFocus?.current;
        (wanted && focusableIn(panel).includes(wanted) ? wanted : firstControl(panel)).focus();
      }, 0);
      return () => clearTimeout(timer);
    }
    leaveLayer(layer);
    const timer = setTimeout(() => {
      releaseLayer(layer);
      setMounted(false);
    }, kind.exitMs);
    return () => clearTimeout(timer);
  }, [open, kind.exitMs, layer, initialFocus]);

  // Focus back to the opener when the component itself goes away.
  useLayoutEffect(() => () => releaseLayer(layer), [layer]);

  // Escape closes the top overlay only. Every open overlay listens on the window, and a closing one
  // may already have left the stack when the next listener runs: the first to take the key marks it.
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || isCovered(layer)) return;
      event.preventDefault();
      onOpenChangeRef.current(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, layer]);

  if (!mounted) return null;
  const inactiveProps = open && !covered ? {} : { "aria-hidden": true, inert: true };
  return (
    <div
      ref={(root) => attachRoot(layer, root)}
      className={cn("ui-overlay", kind.overlay)}
      role="presentation"
      data-state={open ? "open" : "closed"}
      {...inactiveProps}
    >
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
        // Focusable by script only: a click on the panel's text keeps the focus inside it.
        tabIndex={-1}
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
