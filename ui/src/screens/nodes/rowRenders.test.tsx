import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, applyAccountSnapshot, applySelection, createInitialState, type AppState } from "../../store/appStore";
import { HomeScreen } from "../HomeScreen";
import { applyDelays } from "../home/useLatencyTest";
import { account, installFakeHost, node, pending } from "../testing/fakeHost";
import { renderWithI18n } from "../testing/render";

vi.mock("../../bridge/host", async (importOriginal) => ({ ...(await importOriginal<object>()), runningInShell: true }));

// Every render of a row renders its type line once (the node card does not use it): counting those
// counts row renders, by node.
const rendered: string[] = [];
vi.mock("./NodeTypeLine", async (importOriginal) => {
  const original = await importOriginal<typeof import("./NodeTypeLine")>();
  return {
    NodeTypeLine: (props: Parameters<typeof original.NodeTypeLine>[0]) => {
      rendered.push(props.node.id);
      return original.NodeTypeLine(props);
    },
  };
});

const ids = ["1", "2", "3", "4"];

beforeEach(() => {
  // The traffic poll's requests never answer: the test makes the ticks itself.
  installFakeHost({ "vpn:getTraffic": pending });
  appStore.update({ ...createInitialState(), route: "home", accountKey: "KEY-0000-1111" });
  applyAccountSnapshot(account({ nodes: ids.map((id) => node({ id })) }));
  appStore.update({ connectionState: "connected", connectedAt: Date.now() });
});

describe("node sheet rows while the home screen re-renders", () => {
  it.each<[string, () => void, string[]]>([
    [
      "a traffic tick",
      () => appStore.update((s: AppState) => ({ sessionDownloadBytes: s.sessionDownloadBytes + 1e6, downloadSpeedBps: 1e6 })),
      [],
    ],
    ["a change of the selection", () => applySelection({ mode: "split", nodeId: "3" }), ["1", "3"]],
    ["a latency result for one node", () => applyDelays(new Map([["2", 120]])), ["2"]],
    ["a new account snapshot", () => applyAccountSnapshot(account({ nodes: ids.map((id) => node({ id })) })), ids],
  ])("%s re-renders only the rows whose content changed", (_, change, expected) => {
    renderWithI18n(<HomeScreen />);
    fireEvent.click(document.querySelector(".node-summary")!);
    expect(screen.getAllByRole("button", { pressed: false }).filter((b) => b.classList.contains("node-row"))).toHaveLength(3);
    rendered.length = 0;
    act(change);
    expect([...rendered].sort()).toEqual(expected);
  });
});
