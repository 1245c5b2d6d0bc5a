import type { RefObject } from "react";
import { cn } from "../../components/cn";
import { Input, Label } from "../../components/ui";

export interface KeyFieldProps {
  id: string;
  label: string;
  value: string;
  error: string | null;
  onChange: (value: string) => void;
  inputRef?: RefObject<HTMLInputElement | null>;
  /** The key is being sent: the field keeps the focus but takes no typing. */
  busy?: boolean;
  /** Set where the error paragraph has an id the field can point to. */
  errorId?: string;
}

/** The account key field with its error line (onboarding and the replace-key dialog). */
export function KeyField({ id, label, value, error, onChange, inputRef, busy = false, errorId }: KeyFieldProps) {
  const described = errorId ? { "aria-invalid": error !== null, "aria-describedby": errorId, inputMode: "text" as const } : {};
  return (
    <>
      <Label className={cn("field", { "is-error": error !== null })} htmlFor={id}>
        <span className="field-label">{label}</span>
        <Input
          ref={inputRef}
          id={id}
          type="text"
          autoComplete="off"
          spellCheck={false}
          readOnly={busy}
          aria-disabled={busy || undefined}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          {...described}
        />
      </Label>
      <p id={errorId} className="field-error" role="alert" aria-live={errorId ? "polite" : undefined}>
        {error ?? ""}
      </p>
    </>
  );
}
