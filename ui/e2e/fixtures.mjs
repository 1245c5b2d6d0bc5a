// Records shared by the browser journeys.
export const GIB = 1024 ** 3;
export const KEY = "WX-7f3a9c21-5d4e-4b8a-9e10-2c6f8d1b3a57";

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

const PLACES = [
  ["us", "Seattle"], ["jp", "Tokyo"], ["de", "Frankfurt"], ["gb", "London"], ["sg", "Singapore"], ["fr", "Paris"],
  ["nl", "Amsterdam"], ["kr", "Seoul"], ["ca", "Toronto"], ["au", "Sydney"], ["br", "São Paulo"], ["in", "Mumbai"],
  ["se", "Stockholm"], ["hk", "Hong Kong"], ["tw", "Taipei"], ["za", "Johannesburg"], ["", ""],
];
const TYPES = ["vless", "trojan", "hysteria2", "tuic", "vmess"];

/**
 * A large account's node list: ids "1".."n", about one in five pro-only, one in 37 down, one in 53 that
 * the backend leaves out, one in 11 sponsored, places from a rotating list (one without a country).
 */
export const manyNodes = (n) =>
  Array.from({ length: n }, (_, i) => {
    const [country, city] = PLACES[i % PLACES.length];
    const sponsored = i % 11 === 3;
    return {
      id: String(i + 1),
      name: `${city || "Node"} ${String(i + 1).padStart(4, "0")}`,
      nodeType: TYPES[i % TYPES.length],
      country: country || null,
      city: city || null,
      sponsor: sponsored ? `Host ${i % 7}` : null,
      sponsorUrl: sponsored ? "https://sponsor.example/" : null,
      proOnly: i % 5 === 4,
      available: i % 37 !== 36,
      selectable: i % 53 !== 52 && i % 5 !== 4,
    };
  });

/** The replies of a start-up with a stored key and a cached account, disconnected: it lands on the home screen. */
export const homeReplies = ({ key, settings, account, selection }) => ({
  "key:get": [{ data: { key } }],
  "settings:get": [{ data: settings }],
  "account:getInfo": [{ data: account }],
  "selection:get": [{ data: selection }],
  "vpn:getStatus": [{ data: { state: "disconnected", detail: null, connectedAtMs: null } }],
  "runtime:ensure": [{ data: { installed: true } }],
});

/** Two free nodes with Tokyo 2 chosen in split mode, English, light, disconnected: where the focus journeys start. */
export const twoNodes = [
  { id: "3", name: "Tokyo 2", nodeType: "hysteria2", country: "jp", city: "Tokyo", proOnly: false, available: true, selectable: true },
  { id: "5", name: "Seoul 5", nodeType: "vmess", country: "kr", city: "Seoul", proOnly: false, available: true, selectable: true },
];
export const twoNodeAccount = accountWith(twoNodes);
export const twoNodeSettings = (over = {}) => settingsWith({ selectedNodeId: "3", locale: "en-US", theme: "light", ...over });
export const twoNodeHome = (over = {}) => ({
  replies: {
    ...homeReplies({ key: KEY, settings: twoNodeSettings(), account: twoNodeAccount(), selection: { mode: "split", nodeId: "3" } }),
    "vpn:getTraffic": [{ data: { uploadTotal: 0, downloadTotal: 0, sampledAtMs: 0 } }],
    ...over,
  },
});
