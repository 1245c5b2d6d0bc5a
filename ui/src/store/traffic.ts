// The traffic poll and its preview counterpart.
import { useEffect } from "react";
import { runningInShell } from "../bridge/host";
import { backendApi } from "../bridge/ipc";
import type { TrafficSample } from "../bridge/types";
import { appStore, type AppStore } from "./appStore";

export const TRAFFIC_POLL_INTERVAL_MS = 1000;

export interface TrafficPollDeps {
  getTraffic: () => Promise<TrafficSample>;
  store: AppStore;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

/** Starts a poll; the returned function stops it. */
export function startTrafficPoll(deps: Partial<TrafficPollDeps> = {}): () => void {
  const getTraffic = deps.getTraffic ?? backendApi.getTraffic;
  const store = deps.store ?? appStore;
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  let stopped = false;
  let previous: TrafficSample | null = null;
  let timer: unknown = null;

  const schedule = () => {
    if (stopped) return;
    timer = setTimer(() => {
      timer = null;
      void tick();
    }, TRAFFIC_POLL_INTERVAL_MS);
  };

  const tick = async () => {
    try {
      const sample = await getTraffic();
      if (stopped) return;
      let interval = 0;
      let up = 0;
      let down = 0;
      if (previous) {
        interval = Math.max(0.001, (sample.sampledAtMs - previous.sampledAtMs) / 1000);
        up = Math.max(0, sample.uploadTotal - previous.uploadTotal);
        down = Math.max(0, sample.downloadTotal - previous.downloadTotal);
      }
      previous = sample;
      store.update({
        sessionUploadBytes: sample.uploadTotal,
        sessionDownloadBytes: sample.downloadTotal,
        uploadSpeedBps: interval === 0 ? 0 : up / interval,
        downloadSpeedBps: interval === 0 ? 0 : down / interval,
      });
    } catch (error) {
      console.warn("Traffic polling failed", error);
      if (!stopped) store.update({ uploadSpeedBps: 0, downloadSpeedBps: 0 });
    }
    schedule();
  };

  void tick();
  return () => {
    stopped = true;
    previous = null;
    if (timer !== null) clearTimer(timer);
    timer = null;
  };
}

/** Preview mode: a fixed 1000 ms interval of simulated speeds. */
export function startPreviewTraffic(store: AppStore = appStore, now: () => number = Date.now): () => void {
  const handle = setInterval(() => {
    const s = Math.floor(now() / 1000);
    const up = (18 + (s % 8)) * 1024;
    const down = (420 + (s % 13) * 19) * 1024;
    store.update((state) => ({
      uploadSpeedBps: up,
      downloadSpeedBps: down,
      sessionUploadBytes: state.sessionUploadBytes + up,
      sessionDownloadBytes: state.sessionDownloadBytes + down,
    }));
  }, TRAFFIC_POLL_INTERVAL_MS);
  return () => clearInterval(handle);
}

/** Runs the poll (or its preview counterpart) while the state is "connected". */
export function useTrafficPoll(connectionState: string): void {
  useEffect(() => {
    if (connectionState !== "connected") return undefined;
    return runningInShell ? startTrafficPoll() : startPreviewTraffic();
  }, [connectionState]);
}
