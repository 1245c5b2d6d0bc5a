import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cn } from "../src/components/cn";
import { Icon, resolveIcon } from "../src/components/Icon";
import { Dialog, Sheet, trapTab } from "../src/components/Modal";
import { detectPlatform } from "../src/components/platform";
import { Select, computeMenuPosition } from "../src/components/Select";
import { Snackbar } from "../src/components/Snackbar";
import { TitleBar } from "../src/components/TitleBar";
import { Button, Switch } from "../src/components/ui";
import { useArrivalFocus } from "../src/components/arrivalFocus";
import { busyControl } from "../src/components/busyControl";
import { I18nProvider } from "../src/i18n/I18nProvider";

const wrap = (ui: React.ReactNode) => render(<I18nProvider>{ui}</I18nProvider>);
/** Lets the microtasks queued by a commit run, as a browser does right after the event. */
const settled = () => act(async () => {});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("cn", () => {
  it("joins texts, numbers, lists and records", () => {
    expect(cn("a", 1, ["b", ["c", null]], { d: true, e: false, f: 1 }, "", false, undefined, "g")).toBe("a 1 b c d f g");
  });
});

describe("Icon", () => {
  it("spins and keeps the extra classes", () => {
    const { container } = render(<Icon name="fa-spinner fa-spin startup-spinner" />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("class")).toBe("svg-inline--fa fa-spinner fa-spin startup-spinner");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
  });

  it("falls back to the solid circle and knows the regular circle and square", () => {
    expect(resolveIcon("fa-unknown").icon.iconName).toBe("circle");
    expect(resolveIcon("fa-unknown").icon.prefix).toBe("fas");
    expect(resolveIcon("fa-circle", true).icon.prefix).toBe("far");
    expect(resolveIcon("fa-square", true).icon.iconName).toBe("square");
    expect(resolveIcon("fa-circle-question").icon.prefix).toBe("far");
    expect(resolveIcon("fa-check", true).icon.prefix).toBe("fas");
    expect(resolveIcon("fa-check").classes).toEqual([]);
  });
});

describe("Button and Switch", () => {
  it("an untyped button submits its form", () => {
    const onSubmit = vi.fn((e: React.FormEvent) => e.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button variant="secondary" size="icon" className="extra">
          go
        </Button>
      </form>,
    );
    const button = screen.getByRole("button", { name: "go" });
    expect(button.className).toBe("ui-button ui-button-secondary ui-button-icon extra");
    fireEvent.click(button);
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it("a switch reports the opposite of checked", () => {
    const onChange = vi.fn();
    render(<Switch checked onCheckedChange={onChange} aria-label="s" />);
    const sw = screen.getByRole("switch");
    expect(sw.getAttribute("aria-checked")).toBe("true");
    expect(sw.className).toBe("ui-switch is-checked");
    fireEvent.click(sw);
    expect(onChange).toHaveBeenCalledWith(false);
  });
});

describe("busyControl", () => {
  // A control whose action runs keeps the focus (a disabled one would drop it to the body) and takes no press.
  it.each([
    ["switch", "switch", (onPress: () => void, busy: boolean) => <Switch checked={false} onCheckedChange={onPress} aria-label="c" {...busyControl(busy)} />],
    [
      "submit button",
      "button",
      (onPress: () => void, busy: boolean) => (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            onPress();
          }}
        >
          <Button type="submit" {...busyControl(busy)}>
            c
          </Button>
        </form>
      ),
    ],
  ] as const)("a busy %s keeps the focus and drops its presses", (_, role, make) => {
    const onPress = vi.fn();
    const { rerender } = render(make(onPress, false));
    const control = screen.getByRole(role, { name: "c" });
    control.focus();
    rerender(make(onPress, true));
    expect(control.getAttribute("aria-disabled")).toBe("true");
    expect(document.activeElement).toBe(control);
    fireEvent.click(control);
    expect(onPress).not.toHaveBeenCalled();
    rerender(make(onPress, false));
    expect(control.hasAttribute("aria-disabled")).toBe(false);
    fireEvent.click(control);
    expect(onPress).toHaveBeenCalledTimes(1);
  });
});

describe("useArrivalFocus", () => {
  function Screen() {
    const ref = useRef<HTMLButtonElement | null>(null);
    useArrivalFocus(ref);
    return <button ref={ref}>main</button>;
  }

  it.each([
    ["the body", false, "main"],
    ["another control", true, "elsewhere"],
  ])("a screen appearing while %s has the focus: the focus ends on %s", (_, elsewhere, expected) => {
    const other = document.body.appendChild(document.createElement("button"));
    other.textContent = "elsewhere";
    if (elsewhere) other.focus();
    render(<Screen />);
    expect(document.activeElement?.textContent).toBe(expected);
    other.remove();
  });
});

describe("Snackbar", () => {
  it("stays closed for 200 ms and takes a new text without emptying", () => {
    vi.useFakeTimers();
    const { rerender, container } = render(<Snackbar message="Saved" />);
    expect(container.querySelector(".snackbar")!.getAttribute("data-state")).toBe("open");
    rerender(<Snackbar message={null} />);
    expect(container.querySelector(".snackbar")!.getAttribute("data-state")).toBe("closed");
    expect(container.querySelector(".snackbar")!.textContent).toBe("Saved");
    act(() => vi.advanceTimersByTime(100));
    rerender(<Snackbar message="Again" />);
    expect(container.querySelector(".snackbar")!.textContent).toBe("Again");
    act(() => vi.advanceTimersByTime(500));
    expect(container.querySelector(".snackbar")).not.toBeNull();
    rerender(<Snackbar message={null} />);
    act(() => vi.advanceTimersByTime(200));
    expect(container.querySelector(".snackbar")).toBeNull();
  });
});

describe("platform and title bar", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Mac OS X", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
  ])("%s -> %s", (ua, platform) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    expect(detectPlatform()).toBe(platform);
  });

  it("has three controls, the maximize one always disabled", () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Windows");
    const { container } = wrap(<TitleBar />);
    expect(container.querySelector("header")!.className).toBe("window-titlebar window-titlebar--windows");
    const group = screen.getByRole("group", { name: "Window controls" });
    const buttons = group.querySelectorAll("button");
    expect(buttons).toHaveLength(3);
    expect(screen.getByRole("button", { name: "Maximize unavailable" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Close" }).getAttribute("title")).toBe("Close");
    // Outside the shell the buttons do nothing.
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }));
  });

  it("is empty on macOS", () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Macintosh");
    const { container } = wrap(<TitleBar />);
    expect(container.querySelector("header")!.className).toContain("window-titlebar--macos");
    expect(container.querySelectorAll("button")).toHaveLength(0);
  });
});

function DialogHarness({ initial = false, empty = false }: { initial?: boolean; empty?: boolean }) {
  const [open, setOpen] = useState(initial);
  return (
    <>
      <button onClick={() => setOpen(true)}>opener</button>
      <button onClick={() => setOpen(false)}>force-close</button>
      <Dialog open={open} onOpenChange={setOpen} title="Settings" className="extra">
        {!empty && (
          <div>
            <input aria-label="first field" />
            <button>last action</button>
          </div>
        )}
      </Dialog>
    </>
  );
}

describe("Dialog and Sheet", () => {
  it("focuses the first element, traps Tab, closes on Escape and gives the focus back", async () => {
    vi.useFakeTimers();
    wrap(<DialogHarness />);
    const opener = screen.getByRole("button", { name: "opener" });
    opener.focus();
    fireEvent.click(opener);
    act(() => vi.advanceTimersByTime(0));
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.className).toBe("ui-dialog extra");
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)!.textContent).toBe("Settings");
    const close = dialog.querySelector<HTMLButtonElement>(".ui-dialog-header button")!;
    expect(document.activeElement).toBe(close);
    // Shift+Tab on the first goes to the last; Tab on the last goes to the first.
    fireEvent.keyDown(close, { key: "Tab", shiftKey: true });
    const last = screen.getByRole("button", { name: "last action" });
    expect(document.activeElement).toBe(last);
    fireEvent.keyDown(last, { key: "Tab" });
    expect(document.activeElement).toBe(close);
    // A Tab in the middle is not prevented.
    const field = screen.getByLabelText("first field");
    field.focus();
    const middle = fireEvent.keyDown(field, { key: "Tab" });
    expect(middle).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    await settled();
    const overlay = document.querySelector(".ui-overlay")!;
    expect(overlay.getAttribute("data-state")).toBe("closed");
    expect(overlay.hasAttribute("inert")).toBe(true);
    expect(overlay.getAttribute("aria-hidden")).toBe("true");
    // Back as the close begins: the exit plays on inert.
    expect(document.activeElement).toBe(opener);
    act(() => vi.advanceTimersByTime(199));
    expect(document.querySelector(".ui-overlay")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(document.querySelector(".ui-overlay")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("stays mounted when reopened within 200 ms and focuses the panel again", () => {
    vi.useFakeTimers();
    wrap(<DialogHarness />);
    const opener = screen.getByRole("button", { name: "opener" });
    opener.focus();
    fireEvent.click(opener);
    act(() => vi.advanceTimersByTime(0));
    fireEvent.click(screen.getByRole("button", { name: "force-close" }));
    act(() => vi.advanceTimersByTime(100));
    const overlay = document.querySelector(".ui-overlay");
    fireEvent.click(opener);
    act(() => vi.advanceTimersByTime(300));
    expect(document.querySelector(".ui-overlay")).toBe(overlay);
    expect(overlay!.getAttribute("data-state")).toBe("open");
    expect(document.activeElement).toBe(document.querySelector(".ui-dialog-header button"));
  });

  it("closes from the backdrop only while open", () => {
    vi.useFakeTimers();
    const onOpenChange = vi.fn();
    const { rerender } = wrap(
      <Dialog open onOpenChange={onOpenChange} title="t">
        x
      </Dialog>,
    );
    const backdrop = document.querySelector<HTMLButtonElement>(".ui-overlay-backdrop")!;
    expect(backdrop.getAttribute("aria-label")).toBe("Close");
    fireEvent.click(backdrop);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    rerender(
      <I18nProvider>
        <Dialog open={false} onOpenChange={onOpenChange} title="t">
          x
        </Dialog>
      </I18nProvider>,
    );
    fireEvent.click(document.querySelector(".ui-overlay-backdrop")!);
    expect(onOpenChange).toHaveBeenCalledTimes(1);
  });

  it("one Escape closes only the dialog stacked over a sheet, the next the sheet; a sheet waits 240 ms", () => {
    vi.useFakeTimers();
    const sheetChange = vi.fn();
    const dialogChange = vi.fn();
    const { rerender } = wrap(
      <>
        <Sheet open onOpenChange={sheetChange} title="Nodes" />
        <Dialog open onOpenChange={dialogChange} title="Sponsor" />
      </>,
    );
    expect(document.querySelector(".ui-overlay-sheet .ui-sheet")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(dialogChange).toHaveBeenCalledWith(false);
    expect(sheetChange).not.toHaveBeenCalled();
    rerender(
      <I18nProvider>
        <Sheet open onOpenChange={sheetChange} title="Nodes" />
        <Dialog open={false} onOpenChange={dialogChange} title="Sponsor" />
      </I18nProvider>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(sheetChange).toHaveBeenCalledWith(false);
    expect(dialogChange).toHaveBeenCalledTimes(1);
    rerender(
      <I18nProvider>
        <Sheet open={false} onOpenChange={sheetChange} title="Nodes" />
      </I18nProvider>,
    );
    act(() => vi.advanceTimersByTime(200));
    expect(document.querySelector(".ui-overlay-sheet")).not.toBeNull();
    act(() => vi.advanceTimersByTime(40));
    expect(document.querySelector(".ui-overlay-sheet")).toBeNull();
  });

  it("a dialog opened from a sheet covers it; Escape gives the focus back to the sheet, then to the sheet's opener", async () => {
    vi.useFakeTimers();
    function Stack() {
      const [sheet, setSheet] = useState(false);
      const [dialog, setDialog] = useState(false);
      return (
        <>
          <button onClick={() => setSheet(true)}>card</button>
          <Sheet open={sheet} onOpenChange={setSheet} title="Nodes">
            <button onClick={() => setDialog(true)}>row</button>
          </Sheet>
          <Dialog open={dialog} onOpenChange={setDialog} title="Sponsor" />
        </>
      );
    }
    wrap(<Stack />);
    const card = screen.getByRole("button", { name: "card" });
    card.focus();
    fireEvent.click(card);
    act(() => vi.advanceTimersByTime(0));
    const row = screen.getByRole("button", { name: "row" });
    row.focus();
    fireEvent.click(row);
    act(() => vi.advanceTimersByTime(0));
    const sheetOverlay = document.querySelector(".ui-overlay-sheet")!;
    expect(document.activeElement?.closest(".ui-overlay-dialog")).not.toBeNull();
    expect(sheetOverlay.hasAttribute("inert")).toBe(true);
    expect(card.closest("[inert]")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    await settled();
    expect(document.activeElement).toBe(row);
    act(() => vi.advanceTimersByTime(200));
    expect(document.querySelector(".ui-overlay-dialog")).toBeNull();
    expect(sheetOverlay.getAttribute("data-state")).toBe("open");
    expect(document.activeElement).toBe(row);
    fireEvent.keyDown(window, { key: "Escape" });
    await settled();
    expect(document.activeElement).toBe(card);
    act(() => vi.advanceTimersByTime(240));
    expect(document.querySelector(".ui-overlay")).toBeNull();
    expect(document.activeElement).toBe(card);
    expect(document.querySelectorAll("[inert]")).toHaveLength(0);
  });

  it("the trap does nothing in a panel without focusable elements", () => {
    const panel = document.createElement("section");
    document.body.appendChild(panel);
    const event = new KeyboardEvent("keydown", { key: "Tab", cancelable: true });
    trapTab(event, panel);
    expect(event.defaultPrevented).toBe(false);
    panel.remove();
  });
});

const OPTIONS = [
  { value: "system", label: "Follow system" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
];

function SelectHarness({ onChange, inDialog = false, initial = "light" }: { onChange?: (v: string) => void; inDialog?: boolean; initial?: string }) {
  const [value, setValue] = useState(initial);
  const select = (
    <Select
      value={value}
      options={OPTIONS}
      aria-label="Theme"
      onValueChange={(v) => {
        onChange?.(v);
        setValue(v);
      }}
    />
  );
  return inDialog ? <DialogWith>{select}</DialogWith> : select;
}

function DialogWith({ children }: { children: React.ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <Dialog open={open} onOpenChange={setOpen} title="Settings">
      {children}
    </Dialog>
  );
}

describe("Select", () => {
  const trigger = () => screen.getByRole("button", { name: "Theme" });
  const options = () => screen.getAllByRole("option");
  const active = () => options().findIndex((o) => o.classList.contains("is-active"));

  it("opens from the keyboard on the selected option and moves with the arrows, Home and End", () => {
    wrap(<SelectHarness />);
    expect(trigger().getAttribute("aria-haspopup")).toBe("listbox");
    expect(screen.getByText("Light").className).toBe("ui-select-value");
    const opened = fireEvent.keyDown(trigger(), { key: "ArrowDown" });
    expect(opened).toBe(false);
    const list = screen.getByRole("listbox");
    expect(trigger().getAttribute("aria-expanded")).toBe("true");
    expect(trigger().getAttribute("aria-controls")).toBe(list.id);
    expect(list.parentElement).toBe(document.body);
    expect(document.activeElement).toBe(list);
    expect(active()).toBe(1);
    expect(options()[1].getAttribute("aria-selected")).toBe("true");
    expect(options()[1].querySelector(".ui-select-check")).not.toBeNull();
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(active()).toBe(2);
    fireEvent.keyDown(list, { key: "ArrowUp" });
    fireEvent.keyDown(list, { key: "ArrowUp" });
    fireEvent.keyDown(list, { key: "ArrowUp" });
    expect(active()).toBe(0);
    fireEvent.keyDown(list, { key: "End" });
    expect(active()).toBe(2);
    fireEvent.keyDown(list, { key: "Home" });
    expect(active()).toBe(0);
    fireEvent.mouseEnter(options()[2]);
    expect(active()).toBe(2);
  });

  it.each([["Enter"], [" "]])("chooses the active option with %j and returns the focus", (key) => {
    const onChange = vi.fn();
    wrap(<SelectHarness onChange={onChange} />);
    fireEvent.keyDown(trigger(), { key: "Enter" });
    const list = screen.getByRole("listbox");
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key });
    expect(onChange).toHaveBeenCalledWith("dark");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(trigger());
    expect(trigger().textContent).toBe("Dark");
  });

  it("choosing the selected option closes without a change", () => {
    const onChange = vi.fn();
    wrap(<SelectHarness onChange={onChange} />);
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("option", { name: "Light" }));
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("Escape inside a dialog closes only the list box", () => {
    vi.useFakeTimers();
    wrap(<SelectHarness inDialog />);
    act(() => vi.advanceTimersByTime(0));
    fireEvent.keyDown(trigger(), { key: " " });
    const list = screen.getByRole("listbox");
    fireEvent.keyDown(list, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.querySelector(".ui-overlay")!.getAttribute("data-state")).toBe("open");
    expect(document.activeElement).toBe(trigger());
  });

  it("Tab closes and lets the browser move on from the trigger; a second trigger click closes", () => {
    wrap(<SelectHarness />);
    fireEvent.click(trigger());
    const list = screen.getByRole("listbox");
    const tab = fireEvent.keyDown(list, { key: "Tab" });
    expect(tab).toBe(true);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(trigger());
    fireEvent.click(trigger());
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.click(trigger());
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("closes on an outside press, a scroll, a resize and a lost window focus", () => {
    wrap(
      <>
        <SelectHarness />
        <div data-testid="outside" />
      </>,
    );
    const reopen = () => {
      fireEvent.click(trigger());
      expect(screen.getByRole("listbox")).toBeTruthy();
    };
    reopen();
    fireEvent.pointerDown(screen.getByTestId("outside"));
    expect(screen.queryByRole("listbox")).toBeNull();
    reopen();
    fireEvent.scroll(screen.getByTestId("outside"));
    expect(screen.queryByRole("listbox")).toBeNull();
    reopen();
    fireEvent(window, new Event("resize"));
    expect(screen.queryByRole("listbox")).toBeNull();
    reopen();
    fireEvent(window, new Event("blur"));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it.each([["disabled"], ["busy"]])("does not open while %s and closes when it becomes so", (flag) => {
    function Toggle() {
      const [off, setOff] = useState(false);
      return (
        <>
          <Select value="light" options={OPTIONS} {...{ [flag]: off }} aria-label="Theme" />
          <button onClick={() => setOff(true)}>off</button>
        </>
      );
    }
    wrap(<Toggle />);
    fireEvent.click(trigger());
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "off" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    for (const key of ["ArrowDown", "Enter", " "]) fireEvent.keyDown(trigger(), { key });
    fireEvent.click(trigger());
    expect(screen.queryByRole("listbox")).toBeNull();
    // Busy keeps the trigger focusable, so the keyboard keeps its place while a change is written.
    trigger().focus();
    expect(document.activeElement === trigger()).toBe(flag === "busy");
  });

  it("places the menu", () => {
    const rect = (top: number, bottom: number) => ({ top, bottom, left: 20, width: 300, height: bottom - top, right: 320, x: 20, y: top, toJSON() {} }) as DOMRect;
    expect(computeMenuPosition(rect(600, 652), 770)).toEqual({ left: 20, width: 300, maxHeight: 592, bottom: 176, upward: true });
    expect(computeMenuPosition(rect(100, 152), 770)).toEqual({ left: 20, width: 300, maxHeight: 610, top: 158, upward: false });
    // Equal room on both sides opens downward.
    expect(computeMenuPosition(rect(100, 200), 300).upward).toBe(false);
    // Little room everywhere: at least 120 px.
    expect(computeMenuPosition(rect(10, 60), 100).maxHeight).toBe(120);
  });

  it("opens upward near the bottom edge with data-placement top", () => {
    wrap(<SelectHarness />);
    vi.spyOn(trigger(), "getBoundingClientRect").mockReturnValue({ top: 700, bottom: 752, left: 0, width: 200, height: 52, right: 200, x: 0, y: 700, toJSON() {} } as DOMRect);
    fireEvent.click(trigger());
    expect(screen.getByRole("listbox").getAttribute("data-placement")).toBe("top");
  });
});
