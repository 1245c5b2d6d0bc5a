/*
 * Pins the tray's text lookup, which takes a language code and a key, and the mode label built on
 * the same texts. A table holds the expected wording for five languages, and the tests after it
 * cover input outside the table. The two kinds of unknown input differ: an unknown language gets
 * the English text, while an unknown key gets an empty one.
 */
#include <gtest/gtest.h>

#include "tray/texts.hpp"

namespace wexo::tray {
namespace {

// Rows are filled by position, so the order of the languages here must match the columns of the
// table below. The views point at string literals, which live as long as the program.
struct Row {
  std::string_view key, en, zh, ru, es, pt;
};

// The whole table: a wrong letter here is a wrong label in someone's menu.
constexpr Row kTable[] = {
    {"quit", "Quit Wexo", "退出 Wexo", "Выйти из Wexo", "Salir de Wexo", "Sair do Wexo"},
    {"show_window", "Show Main Window", "显示主窗口", "Показать главное окно", "Mostrar ventana principal",
     "Mostrar janela principal"},
    {"vpn_on", "On", "开", "Вкл", "Activada", "Ativada"},
    {"vpn_off", "Off", "关", "Выкл", "Desactivada", "Desativada"},
    {"vpn_enable", "Enable", "启用", "Включить", "Activar", "Ativar"},
    {"vpn_disable", "Disable", "停用", "Отключить", "Desactivar", "Desativar"},
    {"mode_smart", "Smart", "智能", "Умный", "Inteligente", "Inteligente"},
    {"mode_global", "Global", "全局", "Глобальный", "Global", "Global"},
    {"mode_split", "Split", "分流", "Сплит", "División", "Divisão"},
    {"node_unnamed", "Unnamed node", "未命名节点", "Без имени", "Nodo sin nombre", "Nó sem nome"},
    {"node_none_selected", "No node selected", "未选择节点", "Узел не выбран", "Ningún nodo seleccionado",
     "Nenhum nó selecionado"},
    {"node_none_available", "No nodes available", "暂无可用节点", "Нет доступных узлов", "No hay nodos disponibles",
     "Nenhum nó disponível"},
    {"node_smart_selection", "Smart selection", "智能选择", "Умный выбор", "Selección inteligente",
     "Seleção inteligente"},
};

TEST(TrayTexts, EveryKeyInEveryLanguage) {
  for (const Row& row : kTable) {
    // Adds the key to a failure message, since the comparisons below look alike for each row.
    SCOPED_TRACE(row.key);
    EXPECT_EQ(tray_text("en", row.key), row.en);
    EXPECT_EQ(tray_text("zh", row.key), row.zh);
    EXPECT_EQ(tray_text("ru", row.key), row.ru);
    EXPECT_EQ(tray_text("es", row.key), row.es);
    EXPECT_EQ(tray_text("pt", row.key), row.pt);
  }
}

// No case folding, trimming or region handling takes place: "ZH", "zh " and "zh-CN" get the
// English text, and just "zh" gets the Chinese one.
TEST(TrayTexts, OnlyTheExactTwoLetterCodesSelectALanguage) {
  struct Case {
    std::string_view locale, quit;
  } cases[] = {
      {"en", "Quit Wexo"}, {"", "Quit Wexo"},      {"de", "Quit Wexo"},      {"zh-CN", "Quit Wexo"},
      {"ZH", "Quit Wexo"}, {"zh ", "Quit Wexo"},   {"pt", "Sair do Wexo"},   {"zh", "退出 Wexo"},
      {"ru", "Выйти из Wexo"}, {"es", "Salir de Wexo"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_text(c.locale, "quit"), c.quit) << '"' << c.locale << '"';
}

TEST(TrayTexts, UnknownKeysAreEmptyInEveryLanguage) {
  for (std::string_view locale : {"en", "zh", "ru", "es", "pt", "xx"}) {
    // Keys are matched exactly too. "mode.smart" is a mode as the state stores it, not a text key,
    // which would be "mode_smart".
    for (std::string_view key : {"Quit", "QUIT", "quit ", "", "mode.smart", "vpn"}) {
      EXPECT_TRUE(tray_text(locale, key).empty()) << locale << " / " << key;
    }
  }
}

// The argument is the stored mode with its dot, such as "mode.global". A bare "split" or an
// upper-case "MODE.GLOBAL" is unknown and reads as Smart, the same rule the snapshot follows.
TEST(TrayTexts, ModeLabelReadsUnknownModesAsSmart) {
  EXPECT_EQ(mode_label("en", "mode.global"), "Global");
  EXPECT_EQ(mode_label("en", "mode.split"), "Split");
  EXPECT_EQ(mode_label("ru", "mode.split"), "Сплит");
  for (std::string_view mode : {"mode.smart", "split", "MODE.GLOBAL", ""}) {
    EXPECT_EQ(mode_label("en", mode), "Smart") << mode;
  }
}

}  // namespace
}  // namespace wexo::tray
