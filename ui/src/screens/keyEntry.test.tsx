import { fireEvent, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, createInitialState } from "../store/appStore";
import { AccountStatusDialog } from "./dialogs/AccountStatusDialog";
import { OnboardingScreen } from "./OnboardingScreen";
import { ReplaceKeyDialog } from "./settings/ReplaceKeyDialog";
import { isHttpsUrl } from "./shared/openHttpsUrl";
import { account, installFakeHost } from "./testing/fakeHost";
import { renderWithI18n, t } from "./testing/render";

vi.mock("../bridge/host", async (importOriginal) => ({ ...(await importOriginal<object>()), runningInShell: true }));

beforeEach(() => appStore.update({ ...createInitialState(), route: "onboarding" }));

const errorText = () => document.querySelector(".field-error")?.textContent;

describe("OnboardingScreen", () => {
  it("Enter while a submission runs sends nothing more", async () => {
    let release!: (value: unknown) => void;
    const host = installFakeHost({ "key:replace": () => new Promise((r) => (release = r)) });
    renderWithI18n(<OnboardingScreen />);
    const field = screen.getByLabelText("Key");
    fireEvent.change(field, { target: { value: "K-1" } });
    fireEvent.submit(field.closest("form")!);
    fireEvent.submit(field.closest("form")!);
    expect(host.channel("key:replace")).toEqual([{ key: "K-1" }]);
    release(account());
    await waitFor(() => expect(appStore.get().route).toBe("home"));
  });

  it("a failed core installation keeps the screen; Continue repeats both steps", async () => {
    const host = installFakeHost({
      "key:replace": { data: account() },
      "runtime:ensure": [{ error: { code: "MIHOMO_RUNTIME_DOWNLOAD_FAILED", message: "x" } }, { data: {} }],
    });
    renderWithI18n(<OnboardingScreen />);
    fireEvent.change(screen.getByLabelText("Key"), { target: { value: "  K-2  " } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(errorText()).toBe("Network error. Try again."));
    expect(appStore.get()).toMatchObject({ route: "onboarding", accountKey: "", accountSnapshotRevision: 1 });
    expect((screen.getByLabelText("Key") as HTMLInputElement).value).toBe("  K-2  ");
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(appStore.get()).toMatchObject({ route: "home", accountKey: "K-2" }));
    expect(host.calls.map((c) => c.channel)).toEqual(["key:replace", "runtime:ensure", "key:replace", "runtime:ensure"]);
  });

  it("a missing VPN service leaves the core uninstalled but lets the user in", async () => {
    installFakeHost({
      "key:replace": { data: account() },
      "runtime:ensure": { error: { code: "WINDOWS_VPN_SERVICE_MISSING", message: "x" } },
    });
    renderWithI18n(<OnboardingScreen />);
    fireEvent.change(screen.getByLabelText("Key"), { target: { value: "K-3" } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(appStore.get()).toMatchObject({ route: "home", accountKey: "K-3" }));
  });
});

function ReplaceHarness({ onSaved }: { onSaved: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>reopen</button>
      <ReplaceKeyDialog open={open} t={t} onOpenChange={setOpen} onSaved={onSaved} />
    </>
  );
}

describe("ReplaceKeyDialog", () => {
  it("keeps the old key when the core cannot be installed, and a reopening starts clean", async () => {
    installFakeHost({ "key:replace": { data: account() }, "runtime:ensure": { error: { code: "MIHOMO_CORE_SHA256_INVALID", message: "x" } } });
    appStore.update({ accountKey: "OLD-KEY" });
    const onSaved = vi.fn();
    renderWithI18n(<ReplaceHarness onSaved={onSaved} />);
    fireEvent.change(screen.getByLabelText("Key"), { target: { value: "NEW-KEY" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(errorText()).toBe("Invalid server response"));
    expect(appStore.get().accountKey).toBe("OLD-KEY");
    expect(onSaved).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByText("reopen"));
    await waitFor(() => expect((screen.getByLabelText("Key") as HTMLInputElement).value).toBe(""));
    expect(errorText()).toBe("");
  });

  it("describes the field by its error for screen readers, until the user types", () => {
    installFakeHost({});
    renderWithI18n(<ReplaceHarness onSaved={vi.fn()} />);
    const field = screen.getByLabelText("Key");
    expect(field.getAttribute("aria-invalid")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(field.getAttribute("aria-describedby")!)?.textContent).toBe("Enter a Key");
    fireEvent.change(field, { target: { value: "K" } });
    expect(field.getAttribute("aria-invalid")).toBe("false");
  });
});

describe("account-status dialog", () => {
  it.each([
    ["disabled", "account:getActivateUrl", "Key disabled"],
    ["exhausted", "account:getResetUrl", "Traffic exhausted"],
  ] as const)("%s asks %s for its page", async (status, channel, title) => {
    const host = installFakeHost({ [channel]: { data: { url: "https://account.example/x" } } });
    const onOpenChange = vi.fn();
    renderWithI18n(<AccountStatusDialog open status={status} t={t} onOpenChange={onOpenChange} />);
    expect(screen.getByRole("dialog").querySelector("h2")!.textContent).toBe(title);
    fireEvent.click(screen.getByRole("button", { name: "Go" }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(host.calls.map((c) => c.channel)).toEqual([channel, "open_url"]);
    expect(host.calls[1].payload).toEqual({ url: "https://account.example/x" });
  });
});

describe("isHttpsUrl", () => {
  it.each([
    ["https://acme.example/path?q=1", true],
    ["http://acme.example/", false],
    ["javascript:alert(1)", false],
    ["HTTPS://acme.example/", false],
    ["https://", false],
    [" https://acme.example/", false],
    ["file:///etc/passwd", false],
    [null, false],
    [42, false],
  ])("%s: %s", (url, expected) => {
    expect(isHttpsUrl(url)).toBe(expected);
  });
});
