import { useRef, useState, type ReactNode } from "react";
import { busyControl } from "../../components/busyControl";
import { cn } from "../../components/cn";
import { Icon } from "../../components/Icon";
import { Dialog } from "../../components/Modal";
import { Button } from "../../components/ui";
import { openHttpsUrl } from "../shared/openHttpsUrl";

export interface LinkDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  className: string;
  title: string;
  titleIcon?: ReactNode;
  children: ReactNode;
  cancelLabel: string;
  confirmLabel: string;
  confirmClassName?: string;
  /** Where the confirm button goes; fetched only when pressed. */
  getUrl: () => Promise<string>;
  failureMessage: string;
}

/** The common form of the dialogs that ask before they leave the program for a web page. */
export function LinkDialog(props: LinkDialogProps) {
  const { open, onOpenChange, className, title, titleIcon, children, cancelLabel, confirmLabel, confirmClassName, getUrl, failureMessage } = props;
  const [busy, setBusy] = useState(false);
  // A ref as well as state: two quick presses land before the re-render that marks the button busy.
  const busyRef = useRef(false);

  const confirm = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await openHttpsUrl(await getUrl());
      onOpenChange(false);
    } catch (error) {
      console.error(failureMessage, error);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange} title={title} titleIcon={titleIcon} className={cn("alert-dialog", className)}>
      {children}
      <footer className="alert-actions">
        <Button variant="link" type="button" {...busyControl(busy)} onClick={() => onOpenChange(false)}>
          {cancelLabel}
        </Button>
        <Button variant="link" type="button" className={confirmClassName} {...busyControl(busy)} onClick={() => void confirm()}>
          {busy && <Icon name="fa-spinner fa-spin" />}
          {confirmLabel}
        </Button>
      </footer>
    </Dialog>
  );
}
