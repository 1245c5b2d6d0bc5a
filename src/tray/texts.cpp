/*
 * Looks up the tray's words in one constant table, by key for the row and by language for the
 * column. The locale becomes a column index first, then tray_text scans the rows; mode_label only
 * chooses a row key and goes through tray_text as well. The table has static storage, so the
 * returned views stay valid for the whole run.
 */
#include "tray/texts.hpp"

#include <array>

namespace wexo::tray {
namespace {

// The values index Entry::text, so their order must match the order of the texts in each row.
// kLangCount must stay last, since it gives the array its size.
enum Lang { kEn, kZh, kRu, kEs, kPt, kLangCount };

struct Entry {
  std::string_view key;
  std::array<std::string_view, kLangCount> text;  // en, zh, ru, es, pt
};

// The row count is part of the type, so adding a row means raising 13. A row with fewer than five
// texts still compiles and leaves the last ones empty.
constexpr std::array<Entry, 13> kTexts{{
    {"quit", {"Quit Wexo", "退出 Wexo", "Выйти из Wexo", "Salir de Wexo", "Sair do Wexo"}},
    {"show_window",
     {"Show Main Window", "显示主窗口", "Показать главное окно", "Mostrar ventana principal",
      "Mostrar janela principal"}},
    {"vpn_on", {"On", "开", "Вкл", "Activada", "Ativada"}},
    {"vpn_off", {"Off", "关", "Выкл", "Desactivada", "Desativada"}},
    {"vpn_enable", {"Enable", "启用", "Включить", "Activar", "Ativar"}},
    {"vpn_disable", {"Disable", "停用", "Отключить", "Desactivar", "Desativar"}},
    {"mode_smart", {"Smart", "智能", "Умный", "Inteligente", "Inteligente"}},
    {"mode_global", {"Global", "全局", "Глобальный", "Global", "Global"}},
    {"mode_split", {"Split", "分流", "Сплит", "División", "Divisão"}},
    {"node_unnamed", {"Unnamed node", "未命名节点", "Без имени", "Nodo sin nombre", "Nó sem nome"}},
    {"node_none_selected",
     {"No node selected", "未选择节点", "Узел не выбран", "Ningún nodo seleccionado", "Nenhum nó selecionado"}},
    {"node_none_available",
     {"No nodes available", "暂无可用节点", "Нет доступных узлов", "No hay nodos disponibles",
      "Nenhum nó disponível"}},
    {"node_smart_selection",
     {"Smart selection", "智能选择", "Умный выбор", "Selección inteligente", "Seleção inteligente"}},
}};

constexpr Lang language(std::string_view locale) noexcept {
  if (locale == "zh") return kZh;
  if (locale == "ru") return kRu;
  if (locale == "es") return kEs;
  if (locale == "pt") return kPt;
  return kEn;  // "en", "", "zh-CN", "ZH", ...
}

}  // namespace

// The first row with the key wins; keys are compared exactly, letter case included.
std::string_view tray_text(std::string_view locale, std::string_view key) noexcept {
  const Lang lang = language(locale);
  for (const Entry& entry : kTexts) {
    if (entry.key == key) return entry.text[lang];
  }
  return {};
}

// Mode texts are written with a dot and table keys with an underscore, so a mode cannot be passed
// on as a key.
std::string_view mode_label(std::string_view locale, std::string_view mode) noexcept {
  if (mode == "mode.global") return tray_text(locale, "mode_global");
  if (mode == "mode.split") return tray_text(locale, "mode_split");
  return tray_text(locale, "mode_smart");
}

}  // namespace wexo::tray
