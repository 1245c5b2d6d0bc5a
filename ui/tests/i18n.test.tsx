import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider, setLocale, useI18n } from "../src/i18n/I18nProvider";
import {
  DEFAULT_LOCALE,
  LOCALE_ALIASES,
  SUPPORTED_LOCALES,
  loadMessages,
  messageCache,
  messageLoaders,
  normalizeLocale,
  systemLocale,
  translate,
  type LocaleTag,
} from "../src/i18n/locales";
import { englishMessages } from "../src/i18n/messages/en-US";
import es from "../src/i18n/messages/es-ES";
import pt from "../src/i18n/messages/pt-BR";
import ru from "../src/i18n/messages/ru-RU";
import zh from "../src/i18n/messages/zh-CN";

const tables: Record<string, Record<string, string>> = { "en-US": englishMessages, "zh-CN": zh, "ru-RU": ru, "es-ES": es, "pt-BR": pt };
const placeholders = (text: string) => (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();

describe("normalizeLocale", () => {
  it.each([
    [" ZH_tw ", "zh-CN"],
    ["zh-Hant", "zh-CN"],
    ["zh_HK", "zh-CN"],
    ["zh-hans-cn", "zh-CN"],
    ["pt-PT", "pt-BR"],
    ["es-MX", "es-ES"],
    ["en-GB", "en-US"],
    ["en", "en-US"],
    ["ru", "ru-RU"],
    ["de-DE", "en-US"],
    ["fr", "en-US"],
    ["ja", "en-US"],
    ["", "en-US"],
    ["-", "en-US"],
    [42, "en-US"],
    [null, "en-US"],
    [undefined, "en-US"],
  ])("%j -> %s", (value, tag) => {
    expect(normalizeLocale(value)).toBe(tag);
  });

  it("uses the given fallback", () => {
    expect(normalizeLocale("xx", "ru-RU")).toBe("ru-RU");
    expect(normalizeLocale("constructor")).toBe("en-US");
  });

  it("has the five languages and eleven aliases", () => {
    expect(SUPPORTED_LOCALES.map((l) => [l.tag, l.name])).toEqual([
      ["en-US", "English"],
      ["zh-CN", "中文"],
      ["ru-RU", "Русский"],
      ["es-ES", "Español"],
      ["pt-BR", "Português"],
    ]);
    expect(Object.keys(LOCALE_ALIASES)).toHaveLength(11);
    expect(DEFAULT_LOCALE).toBe("en-US");
  });

  it("reads the system language from the navigator", () => {
    const spy = vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");
    expect(systemLocale()).toBe("es-ES");
    spy.mockRestore();
  });
});

describe("message tables", () => {
  const englishKeys = Object.keys(englishMessages).sort();

  it("English has 107 keys", () => {
    expect(englishKeys).toHaveLength(107);
    for (const key of englishKeys) expect(key).toMatch(/^[a-z0-9]+(_[a-z0-9]+)*$/);
  });

  it.each(Object.keys(tables))("%s has every key with the same placeholders", (tag) => {
    const table = tables[tag];
    expect(Object.keys(table).sort()).toEqual(englishKeys);
    for (const key of englishKeys) {
      expect(typeof table[key]).toBe("string");
      expect(table[key].length, `${tag}.${key}`).toBeGreaterThan(0);
      expect(placeholders(table[key]), `${tag}.${key}`).toEqual(placeholders(englishMessages[key as keyof typeof englishMessages]));
    }
  });

  it("the placeholders stand in five texts", () => {
    const withPlaceholders = englishKeys.filter((k) => placeholders(englishMessages[k as keyof typeof englishMessages]).length);
    expect(withPlaceholders.sort()).toEqual(["node_sponsor_format", "nodes_delay_ms_format", "quota_device_limit", "quota_speed_limit", "sponsor_dialog_message"]);
  });

  it("keeps Key in Latin letters in the same twelve texts of every language", () => {
    const keyTexts = englishKeys.filter((k) => /\bKey\b/.test(englishMessages[k as keyof typeof englishMessages]));
    expect(keyTexts).toHaveLength(12);
    for (const [tag, table] of Object.entries(tables)) {
      for (const k of keyTexts) expect(table[k], `${tag}.${k}`).toMatch(/Key/);
    }
  });

  it("keeps the fixed texts", () => {
    for (const table of Object.values(tables)) {
      expect(table.pro_badge).toBe("PRO");
      expect(table.nodes_delay_ms_format).toBe("{delay}ms");
    }
    expect(es.mode_global).toBe("Global");
    expect(pt.mode_global).toBe("Global");
    const fixed: Record<string, [string, string, string, string]> = {
      status_connected: ["已连接", "Подключено", "Conectado", "Conectado"],
      status_connecting: ["连接中", "Подключение", "Conectando", "Conectando"],
      status_reconnecting: ["重连中", "Переподключение", "Reconectando", "Reconectando"],
      status_error: ["连接出错", "Ошибка подключения", "Error de conexión", "Erro de conexão"],
      status_disconnected: ["未连接", "Не подключено", "Desconectado", "Desconectado"],
      account_disabled_status: ["Key 已被停用", "Key отключён", "Key deshabilitada", "Key desativada"],
      traffic_exhausted_status: ["流量已用尽", "Трафик исчерпан", "Tráfico agotado", "Tráfego esgotado"],
      error_key_invalid: ["Key 无效或已过期", "Key недействителен или истёк", "Key no válida o caducada", "Key inválida ou expirada"],
      error_permission: ["系统权限设置失败，请重试", "Не удалось настроить системные разрешения. Повторите.", "No se pudieron configurar los permisos del sistema. Reintenta.", "Falha ao configurar as permissões do sistema. Tente novamente."],
      error_network: ["网络异常，请重试", "Ошибка сети. Повторите.", "Error de red. Reintenta.", "Erro de rede. Tente novamente."],
      error_malformed_response: ["服务器返回数据异常", "Недопустимый ответ сервера", "Respuesta no válida del servidor", "Resposta inválida do servidor"],
      error_data_not_ready: ["节点数据尚未就绪，请稍后重试", "Данные узлов не готовы. Повторите позже.", "Datos de nodos no listos. Reintenta más tarde.", "Dados dos nós indisponíveis. Tente mais tarde."],
      error_unknown: ["出了点问题", "Произошла ошибка", "Algo salió mal", "Algo deu errado"],
      settings_locale_restart_notice: ["语言已切换", "Язык изменён", "Idioma cambiado", "Idioma alterado"],
    };
    for (const [key, [zhText, ruText, esText, ptText]] of Object.entries(fixed)) {
      expect([zh[key], ru[key], es[key], pt[key]]).toEqual([zhText, ruText, esText, ptText]);
    }
  });
});

describe("translate", () => {
  it("fills placeholders without grouping and leaves missing ones", () => {
    expect(translate(englishMessages, "quota_speed_limit", { speed: 20 })).toBe("Limit: 20 Mbps");
    expect(translate(englishMessages, "nodes_delay_ms_format", { delay: 1234 })).toBe("1234ms");
    expect(translate(englishMessages, "node_sponsor_format")).toBe("by {sponsor}");
    expect(translate(englishMessages, "node_sponsor_format", {})).toBe("by {sponsor}");
    expect(translate(englishMessages, "node_sponsor_format", Object.create({ sponsor: "inherited" }))).toBe("by {sponsor}");
    expect(translate(englishMessages, "no_such_key")).toBe("no_such_key");
  });

  it("falls back to English for a missing key and keeps an empty text", () => {
    expect(translate({}, "error_reload")).toBe("Reload");
    expect(translate({ error_reload: "" }, "error_reload")).toBe("");
    expect(translate({ error_reload: null as never }, "error_reload")).toBe("Reload");
  });
});

describe("loadMessages", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("loads a table once and caches it", async () => {
    const table = await loadMessages("ru-RU");
    expect(table.error_unknown).toBe("Произошла ошибка");
    expect(messageCache.get("ru-RU")).toBe(table);
    expect(await loadMessages("ru-RU")).toBe(table);
  });
});

function Probe() {
  const { t, locale, messagesReady } = useI18n();
  return (
    <div>
      <span data-testid="text">{t("error_unknown")}</span>
      <span data-testid="locale">{locale}</span>
      <span data-testid="ready">{String(messagesReady)}</span>
    </div>
  );
}

describe("I18nProvider", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    messageCache.delete("zh-CN");
    messageCache.delete("es-ES");
    messageCache.delete("pt-BR");
  });

  it("throws outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useI18n must be used within I18nProvider");
  });

  it("follows the system language, then a chosen one, and sets lang", async () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("ru-RU");
    render(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
    expect(await screen.findByText("Произошла ошибка")).toBeTruthy();
    expect(document.documentElement.lang).toBe("ru-RU");
    await act(async () => setLocale("es"));
    expect(await screen.findByText("Algo salió mal")).toBeTruthy();
    expect(document.documentElement.lang).toBe("es-ES");
    await act(async () => setLocale(null));
    expect(await screen.findByText("Произошла ошибка")).toBeTruthy();
  });

  it("falls back to English when a module fails to load, and tries again on the next choice", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const original = messageLoaders["zh-CN"];
    const loader = vi.fn().mockRejectedValueOnce(new Error("offline")).mockImplementation(original);
    messageLoaders["zh-CN"] = loader;
    try {
      render(
        <I18nProvider>
          <Probe />
        </I18nProvider>,
      );
      await act(async () => setLocale("zh-CN"));
      await screen.findByText("true");
      expect(screen.getByTestId("text").textContent).toBe("Something went wrong");
      expect(screen.getByTestId("locale").textContent).toBe("zh-CN");
      expect(warn).toHaveBeenCalledWith("Failed to load locale zh-CN", expect.any(Error));
      await act(async () => setLocale("en"));
      await act(async () => setLocale("zh"));
      expect(await screen.findByText("出了点问题")).toBeTruthy();
      expect(loader).toHaveBeenCalledTimes(2);
    } finally {
      messageLoaders["zh-CN"] = original;
    }
  });

  it("lets the language chosen last win over a slower earlier load", async () => {
    const original = messageLoaders["zh-CN"];
    let release: () => void = () => {};
    messageLoaders["zh-CN"] = () => new Promise((resolve) => (release = () => resolve(zh)));
    try {
      render(
        <I18nProvider>
          <Probe />
        </I18nProvider>,
      );
      await act(async () => setLocale("zh-CN"));
      expect(screen.getByTestId("ready").textContent).toBe("false");
      await act(async () => setLocale("pt-BR"));
      expect(await screen.findByText("Algo deu errado")).toBeTruthy();
      await act(async () => release());
      expect(screen.getByTestId("text").textContent).toBe("Algo deu errado");
      expect(screen.getByTestId("locale").textContent).toBe("pt-BR" satisfies LocaleTag);
    } finally {
      messageLoaders["zh-CN"] = original;
    }
  });
});
