// Languages, normalisation, table loading and translation.
import { englishMessages, type MessageTable } from "./messages/en-US";

export type LocaleTag = "en-US" | "zh-CN" | "ru-RU" | "es-ES" | "pt-BR";

export const SUPPORTED_LOCALES: ReadonlyArray<{ tag: LocaleTag; name: string }> = [
  { tag: "en-US", name: "English" },
  { tag: "zh-CN", name: "中文" },
  { tag: "ru-RU", name: "Русский" },
  { tag: "es-ES", name: "Español" },
  { tag: "pt-BR", name: "Português" },
];

export const DEFAULT_LOCALE: LocaleTag = "en-US";

export const LOCALE_ALIASES: Readonly<Record<string, LocaleTag>> = {
  en: "en-US",
  "en-us": "en-US",
  zh: "zh-CN",
  "zh-cn": "zh-CN",
  "zh-hans": "zh-CN",
  ru: "ru-RU",
  "ru-ru": "ru-RU",
  es: "es-ES",
  "es-es": "es-ES",
  pt: "pt-BR",
  "pt-br": "pt-BR",
};

const hasOwn = (record: object, key: string) => Object.prototype.hasOwnProperty.call(record, key);

export function normalizeLocale(value: unknown, fallback: LocaleTag = DEFAULT_LOCALE): LocaleTag {
  if (typeof value !== "string") return fallback;
  const text = value.trim().replace(/_/g, "-").toLowerCase();
  if (!text) return fallback;
  if (hasOwn(LOCALE_ALIASES, text)) return LOCALE_ALIASES[text];
  const language = text.split("-")[0];
  if (hasOwn(LOCALE_ALIASES, language)) return LOCALE_ALIASES[language];
  return fallback;
}

export function systemLocale(): LocaleTag {
  if (typeof navigator === "undefined") return DEFAULT_LOCALE;
  return normalizeLocale(navigator.language);
}

export const messageLoaders: Record<LocaleTag, () => Promise<MessageTable>> = {
  "en-US": () => Promise.resolve(englishMessages),
  "zh-CN": () => import("./messages/zh-CN").then((m) => m.default),
  "ru-RU": () => import("./messages/ru-RU").then((m) => m.default),
  "es-ES": () => import("./messages/es-ES").then((m) => m.default),
  "pt-BR": () => import("./messages/pt-BR").then((m) => m.default),
};

export const messageCache = new Map<string, MessageTable>([["en-US", englishMessages]]);

export async function loadMessages(tag: LocaleTag): Promise<MessageTable> {
  const cached = messageCache.get(tag);
  if (cached) return cached;
  const table = await messageLoaders[tag]();
  messageCache.set(tag, table);
  return table;
}

export type TranslateParams = Record<string, unknown>;

export function translate(
  table: MessageTable,
  key: string,
  params?: TranslateParams,
  fallback: MessageTable = englishMessages,
): string {
  let text: string;
  const own = hasOwn(table, key) ? table[key] : undefined;
  if (own !== undefined && own !== null) text = own;
  else {
    const back = hasOwn(fallback, key) ? fallback[key] : undefined;
    text = back !== undefined && back !== null ? back : key;
  }
  if (!params) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (match, name: string) =>
    hasOwn(params, name) ? String(params[name]) : match,
  );
}

export { englishMessages };
