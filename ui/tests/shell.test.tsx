import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "../src/App";
import { I18nProvider } from "../src/i18n/I18nProvider";

afterEach(() => {
  vi.restoreAllMocks();
  vi.resetModules();
  document.documentElement.removeAttribute("data-theme");
});

function Broken(): never {
  throw new Error("render failed");
}

describe("ErrorBoundary", () => {
  it("shows the crash screen without a title bar and logs the renderer error", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <I18nProvider>
        <ErrorBoundary>
          <Broken />
        </ErrorBoundary>
      </I18nProvider>,
    );
    const alert = screen.getByRole("alert");
    expect(alert.tagName).toBe("MAIN");
    expect(alert.className).toBe("page startup-page");
    expect(alert.textContent).toContain("Something went wrong");
    const reload = screen.getByRole("button", { name: "Reload" });
    expect(reload.getAttribute("title")).toBe("Reload");
    expect(reload.className).toContain("ui-button-secondary");
    expect(reload.className).toContain("ui-button-icon");
    expect(document.querySelector(".window-titlebar")).toBeNull();
    // The control that had the focus went with the broken screen: Enter reloads at once.
    expect(document.activeElement).toBe(reload);
    expect(error.mock.calls.some((call) => call[0] === "Renderer error")).toBe(true);
  });
});

describe("applyTheme", () => {
  it("sets the root attribute and, in the shell, the native theme", async () => {
    const invoke = vi.fn(() => Promise.resolve(null));
    window.__WEXO_HOST__ = { invoke, listen: vi.fn() } as never;
    const { applyTheme } = await import("../src/theme/applyTheme");
    applyTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    applyTheme("system");
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    applyTheme("light");
    expect(invoke.mock.calls).toEqual([
      ["set_theme", { theme: "dark" }],
      ["set_theme", { theme: null }],
      ["set_theme", { theme: "light" }],
    ]);
  });

  it("logs a failed native theme call and changes nothing else", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    window.__WEXO_HOST__ = { invoke: () => Promise.reject(new Error("denied")), listen: vi.fn() } as never;
    const { applyTheme } = await import("../src/theme/applyTheme");
    applyTheme("dark");
    await new Promise((r) => setTimeout(r, 0));
    expect(warn).toHaveBeenCalledWith("Failed to sync window theme", expect.any(Error));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("outside the shell only sets the attribute", async () => {
    const { applyTheme } = await import("../src/theme/applyTheme");
    applyTheme("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });
});
