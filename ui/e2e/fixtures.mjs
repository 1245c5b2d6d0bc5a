// Records shared by the browser journeys.
export const GIB = 1024 ** 3;

// A free account with the given nodes; `over` replaces top-level fields.
export const accountWith = (nodes) => (over = {}) => ({
  uuid: "u-1",
  enabled: true,
  isPro: false,
  traffic: { used: 10 * GIB, total: 50 * GIB, remaining: 40 * GIB },
  speedLimit: 20,
  deviceLimit: 2,
  nodes,
  ...over,
});

// Stored settings as "settings:get" answers them; `over` replaces fields.
export const settingsWith = (over = {}) => ({
  proxyMode: "split",
  selectedNodeId: null,
  locale: null,
  autoRefresh: "12h",
  closeToTray: true,
  startOnBoot: false,
  theme: "system",
  ...over,
});
