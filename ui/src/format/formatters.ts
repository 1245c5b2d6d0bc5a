// Display formatters.
import type { NodeView } from "../store/appStore";

type T = (key: string, params?: Record<string, unknown>) => string;

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(value: number, locale: string): string {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) return "0 B";
  let e = Math.floor(Math.log(value) / Math.log(1024));
  e = Math.min(4, Math.max(0, e));
  const scaled = value / 1024 ** e;
  const digits = e === 0 || scaled >= 100 ? 0 : scaled >= 10 ? 1 : 2;
  const text = new Intl.NumberFormat(locale, { maximumFractionDigits: digits, useGrouping: true }).format(scaled);
  return `${text} ${UNITS[e]}`;
}

export function formatSpeed(value: number, locale: string): string {
  return `${formatBytes(value, locale)}/s`;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  return `${pad2(hours)}:${pad2(minutes)}:${pad2(s % 60)}`;
}

export const TIMESTAMP_PLACEHOLDER = "----- --:--:--";

export function formatTimestamp(ms: number | null): string {
  if (ms === null || ms === undefined) return TIMESTAMP_PLACEHOLDER;
  const d = new Date(ms);
  return `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

export type DelayTier = "good" | "fair" | "poor";

export function delayTier(ms: number): DelayTier {
  if (ms < 2000) return "good";
  if (ms < 3000) return "fair";
  return "poor";
}

const PROTOCOLS: ReadonlyArray<readonly [string, string]> = [
  ["vmess", "VM"],
  ["vless", "VL"],
  ["trojan", "TR"],
  ["ss", "SS"],
  ["shadowsocks", "SS"],
  ["hysteria", "HY"],
  ["anytls", "AN"],
  ["tuic", "TU"],
];

export function protocolAbbreviation(type: string): string {
  const text = (type ?? "").trim().toLowerCase();
  for (const [prefix, abbreviation] of PROTOCOLS) {
    if (text.startsWith(prefix)) return abbreviation;
  }
  return text.slice(0, 2).toUpperCase();
}

export const LINE_SEPARATOR = " \u00b7 ";

export function nodeTier(node: NodeView, t: T): string {
  return t(node.proOnly ? "node_tier_pro" : "node_tier_standard");
}

export function nodeTypeLine(node: NodeView, t: T): string {
  const abbreviation = protocolAbbreviation(node.type);
  return node.sponsor ? `${abbreviation}${LINE_SEPARATOR}${t("node_sponsor_format", { sponsor: node.sponsor })}` : abbreviation;
}

export function maskKey(key: string | null | undefined, missing: string): string {
  if (!key) return missing;
  const chars = Array.from(key);
  if (chars.length <= 8) return "\u2022".repeat(chars.length);
  return `${chars.slice(0, 4).join("")}${"\u2022".repeat(Math.min(12, chars.length - 8))}${chars.slice(-4).join("")}`;
}
