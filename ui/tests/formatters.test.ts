import { render } from "@testing-library/react";
import { createElement } from "react";
import { describe, expect, it } from "vitest";
import {
  delayTier,
  formatBytes,
  formatDuration,
  formatSpeed,
  formatTimestamp,
  maskKey,
  nodeTypeLine,
  protocolAbbreviation,
} from "../src/format/formatters";
import { englishMessages } from "../src/i18n/messages/en-US";
import { translate } from "../src/i18n/locales";
import { NodeLocationLine } from "../src/screens/nodes/NodeLocationLine";
import type { NodeView } from "../src/store/appStore";

const t = (key: string, params?: Record<string, unknown>) => translate(englishMessages, key, params);

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Infinity, "0 B"],
    [NaN, "0 B"],
    [0.4, "0 B"],
    [0.6, "1 B"],
    [1023, "1,023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1100, "1.07 KB"],
    [10240, "10 KB"],
    [10 * 1024 + 512, "10.5 KB"],
    [150 * 1024, "150 KB"],
    [1073741824, "1 GB"],
    [32.6 * 1024 ** 3, "32.6 GB"],
    [1024 ** 4, "1 TB"],
    [1024 ** 5, "1,024 TB"],
  ])("%s -> %s (en-US)", (value, text) => {
    expect(formatBytes(value, "en-US")).toBe(text);
  });

  it.each([["ru-RU"], ["es-ES"], ["pt-BR"]])("uses the decimal separator of %s", (locale) => {
    expect(formatBytes(1536, locale)).toBe("1,5 KB");
  });

  it("formats speeds", () => {
    expect(formatSpeed(0, "en-US")).toBe("0 B/s");
    expect(formatSpeed(2048, "en-US")).toBe("2 KB/s");
  });
});

describe("formatDuration", () => {
  it.each([
    [59.9, "00:00:59"],
    [3600, "01:00:00"],
    [3723, "01:02:03"],
    [360000, "100:00:00"],
    [-4, "00:00:00"],
    [0, "00:00:00"],
  ])("%s -> %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("formatTimestamp", () => {
  it("gives the placeholder for null", () => {
    expect(formatTimestamp(null)).toBe("----- --:--:--");
  });
  it("writes month-day and time in local time", () => {
    const ms = new Date(2026, 2, 14, 9, 5, 7).getTime();
    expect(formatTimestamp(ms)).toBe("03-14 09:05:07");
  });
});

describe("delayTier", () => {
  it.each([
    [0, "good"],
    [1999, "good"],
    [2000, "fair"],
    [2999, "fair"],
    [3000, "poor"],
    [99999, "poor"],
  ])("%s ms -> %s", (ms, tier) => {
    expect(delayTier(ms)).toBe(tier);
  });
});

describe("protocolAbbreviation", () => {
  it.each([
    ["vmess", "VM"],
    ["  VLESS  ", "VL"],
    ["trojan", "TR"],
    ["ss", "SS"],
    ["shadowsocks", "SS"],
    ["hysteria2", "HY"],
    ["anytls", "AN"],
    ["tuic", "TU"],
    ["socks5", "SO"],
    ["x", "X"],
    ["", ""],
  ])("%j -> %j", (type, text) => {
    expect(protocolAbbreviation(type)).toBe(text);
  });
});

const view = (over: Partial<NodeView>): NodeView => ({
  id: "1",
  name: "n",
  country: "us",
  city: "Seattle",
  type: "vless",
  proOnly: false,
  selectable: true,
  available: true,
  ...over,
});

describe("node lines", () => {
  it.each([
    [view({}), "US · Seattle · Standard node"],
    [view({ proOnly: true }), "US · Seattle · Pro node"],
    [view({ country: "un", city: "" }), "UN · Standard node"],
  ])("location line %#", (node, text) => {
    expect(render(createElement(NodeLocationLine, { node, t })).container.textContent).toBe(text);
  });

  it.each([
    [view({}), "VL"],
    [view({ type: "trojan", sponsor: "Acme" }), "TR · by Acme"],
  ])("type line %#", (node, text) => {
    expect(nodeTypeLine(node, t)).toBe(text);
  });
});

describe("maskKey", () => {
  it.each([
    ["", "No Key configured"],
    ["abc", "•••"],
    ["12345678", "••••••••"],
    ["123456789", "1234•6789"],
    ["a".repeat(36) + "WXYZ", "aaaa••••••••••••WXYZ"],
  ])("%j -> %j", (key, text) => {
    expect(maskKey(key, "No Key configured")).toBe(text);
  });

  it("never shows more than 20 characters", () => {
    expect(Array.from(maskKey("k".repeat(100), "-")).length).toBe(20);
    expect(maskKey(undefined, "none")).toBe("none");
  });
});
