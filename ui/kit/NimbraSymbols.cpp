#include "ui/kit/NimbraSymbols.h"

#include <algorithm>
#include <array>

#include <QFontDatabase>
#include <QPainter>

#include "ui/kit/NimbraKitResources.h"

namespace nimbra {
namespace {

// Sorted by name for the binary search below.
constexpr std::array kSymbols = std::to_array<NimbraSymbolEntry>({
    {"arrow.down", "arrow_downward", 0xe5db},
    {"arrow.down.circle.fill", "arrow_circle_down", 0xf181},
    {"arrow.down.doc", "file_download", 0xe2c4},
    {"arrow.triangle.2.circlepath", "autorenew", 0xe863},
    {"arrow.up", "arrow_upward", 0xe5d8},
    {"arrow.up.circle.fill", "arrow_circle_up", 0xf182},
    {"arrow.up.doc", "upload_file", 0xe9fc},
    {"arrow.up.forward.app", "open_in_new", 0xe89e},
    {"book", "menu_book", 0xea19},
    {"bookmark", "bookmark_border", 0xe867},
    {"bubble.left.and.text.bubble.right", "forum", 0xe0bf},
    {"chart.xyaxis.line", "show_chart", 0xe6e1},
    {"checkmark", "check", 0xe5ca},
    {"checkmark.circle", "check_circle_outline", 0xe92d},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"checkmark.seal", "verified", 0xef76},
    {"checkmark.shield", "verified_user", 0xe8e8},
    {"checkmark.shield.fill", "verified_user", 0xe8e8},
    {"checkmark.square.fill", "check_box", 0xe834},
    {"chevron.down", "expand_more", 0xe5cf},
    {"chevron.left", "chevron_left", 0xe5cb},
    {"chevron.left.forwardslash.chevron.right", "code", 0xe86f},
    {"chevron.right", "chevron_right", 0xe5cc},
    {"chevron.up", "expand_less", 0xe5ce},
    {"circle.lefthalf.filled", "contrast", 0xeb37},
    {"doc", "insert_drive_file", 0xe24d},
    {"doc.badge.gearshape", "settings_applications", 0xe8b9},
    {"doc.badge.plus", "note_add", 0xe89c},
    {"doc.on.doc", "content_copy", 0xe14d},
    {"doc.richtext", "article", 0xef42},
    {"doc.text", "description", 0xe873},
    {"doc.text.fill", "description", 0xe873},
    {"exclamationmark", "priority_high", 0xe645},
    {"exclamationmark.circle", "error_outline", 0xe001},
    {"exclamationmark.circle.fill", "error", 0xe000},
    {"exclamationmark.shield", "gpp_maybe", 0xf014},
    {"exclamationmark.triangle", "warning_amber", 0xf083},
    {"exclamationmark.triangle.fill", "warning", 0xe002},
    {"gearshape", "settings", 0xe8b8},
    {"globe", "language", 0xe894},
    {"hand.raised", "back_hand", 0xe764},
    {"hand.raised.fill", "pan_tool", 0xe925},
    {"info", "info", 0xe88e},
    {"info.circle", "info_outline", 0xe88f},
    {"key", "vpn_key", 0xe0da},
    {"key.viewfinder", "vpn_key", 0xe0da},
    {"leaf.fill", "eco", 0xea35},
    {"list.bullet", "format_list_bulleted", 0xe241},
    {"list.bullet.rectangle", "list_alt", 0xe0ee},
    {"lock", "lock_outline", 0xe899},
    {"lock.fill", "lock", 0xe897},
    {"lock.open", "lock_open", 0xe898},
    {"lock.open.fill", "lock_open", 0xe898},
    {"lock.shield", "security", 0xe32a},
    {"lock.shield.fill", "security", 0xe32a},
    {"magnifyingglass", "search", 0xe8b6},
    {"minus", "remove", 0xe15b},
    {"network.badge.shield.half.filled", "vpn_lock", 0xe62f},
    {"pause.fill", "pause", 0xe034},
    {"photo", "image", 0xe3f4},
    {"play.fill", "play_arrow", 0xe037},
    {"plus", "add", 0xe145},
    {"plus.app", "add_box", 0xe146},
    {"point.3.connected.trianglepath.dotted", "hub", 0xe9f4},
    {"shield", "shield", 0xe9e0},
    {"sidebar.right", "vertical_split", 0xe949},
    {"slider.horizontal.3", "tune", 0xe429},
    {"square", "check_box_outline_blank", 0xe835},
    {"square.and.arrow.down", "file_download", 0xe2c4},
    {"square.and.arrow.up", "ios_share", 0xe6b8},
    {"stop.fill", "stop", 0xe047},
    {"switch.2", "toggle_on", 0xe9f6},
    {"text.alignleft", "format_align_left", 0xe236},
    {"trash", "delete_outline", 0xe92e},
    {"waveform.path.ecg", "monitor_heart", 0xeaa2},
    {"xmark", "close", 0xe5cd},
    {"xmark.circle.fill", "cancel", 0xe5c9},
});

constexpr bool isSorted() {
  for (std::size_t i = 1; i < kSymbols.size(); ++i)
    if (!(kSymbols[i - 1].name < kSymbols[i].name)) return false;
  return true;
}
static_assert(isSorted(), "keep the symbol table sorted by name");

}  // namespace

std::span<const NimbraSymbolEntry> nimbraSymbolTable() { return kSymbols; }

QString nimbraSymbolFontFamily() {
  static const QString family = [] {
    ensureNimbraKitResources();
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/nimbra/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
  }();
  return family;
}

QFont nimbraSymbolFont(int pixelSize) {
  QFont font(nimbraSymbolFontFamily());
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

QString nimbraSymbolText(std::string_view name) {
  const auto it = std::lower_bound(kSymbols.begin(), kSymbols.end(), name,
                                   [](const NimbraSymbolEntry& entry, std::string_view key) { return entry.name < key; });
  if (it == kSymbols.end() || it->name != name) return {};
  const char32_t codepoint = it->codepoint;
  return QString::fromUcs4(&codepoint, 1);
}

void paintNimbraSymbol(QPainter& painter, const QRectF& rect, std::string_view name, int pixelSize, const QColor& color) {
  const QString glyph = nimbraSymbolText(name);
  if (glyph.isEmpty()) return;
  painter.save();
  painter.setFont(nimbraSymbolFont(pixelSize));
  painter.setPen(color);
  painter.drawText(rect, Qt::AlignCenter, glyph);
  painter.restore();
}

}  // namespace nimbra
