#pragma once

#include <functional>
#include <string_view>

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/kit/NimbraOverlayCard.h"

namespace nimbra {

class NimbraAppModel;
class NimbraButton;
class NimbraParagraph;
class NimbraSymbolView;
class ProxyGuidePathLabel;
class ProxyGuideRow;

// The frame both desktop proxy guides share: a dimmed backdrop that swallows clicks, a card of a
// fixed width centred over it with a diagonal two-colour wash, an outline and a soft shadow.
// The guides fill the card's layout; the frame sizes and centres it.
class ProxyGuideOverlay : public NimbraOverlay {
  Q_OBJECT

 public:
  // `outline` is the accent at 0.22 to 0.24 opacity.
  ProxyGuideOverlay(int cardWidth, NimbraOverlayCard::Wash wash, QColor outline, QWidget* parent);

  // What the icon tile and the status line over the title look like.
  struct Header {
    std::string_view symbol;
    int symbolSize;
    QColor accent;      // the tile's wash (at 0.12) and the status dot
    QColor ink;         // the symbol and the status text
  };
  // The card's skeleton: header (icon tile, status line over title over `subtitle`, close
  // button), divider, body, divider, buttons. The guide fills the body and the buttons.
  struct Sections {
    NimbraLabel* status;
    NimbraLabel* title;
    QAbstractButton* close;
    QVBoxLayout* body;
    QHBoxLayout* buttons;
  };

  NimbraOverlayCard* card() const { return card_; }
  // Sizes the card to its content and centres it.
  void layoutCard();

  // Reads every text and state again (language, stored port, desktop proxy).
  virtual void refresh() = 0;

 protected:
  Sections buildSections(const Header& header, QWidget* subtitle);

  // The body's way to the desktop's proxy settings, the two proxies' rows (web, then secure web)
  // with what `addTrailing` puts at the trailing edge of each, and the note under them.
  struct ProxyRows {
    ProxyGuidePathLabel* path;
    ProxyGuideRow* rows[2];
    NimbraParagraph* note;
  };
  ProxyRows addProxyRows(QVBoxLayout* body, QColor pathAccent,
                         const std::function<void(int row, ProxyGuideRow* guideRow)>& addTrailing);
  // The footer: `leading` at the leading edge, `trailing` (when given) and "打开网络设置" at the
  // trailing edge. Returns the latter, the primary button in `tint`.
  NimbraButton* addButtons(QHBoxLayout* buttons, QWidget* leading, QWidget* trailing, QColor tint);
  // Refreshes on the model's proxy flags and the interface language, repaints on the colour
  // scheme, and refreshes once now.
  void followModel(NimbraAppModel& model);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  NimbraOverlayCard* card_;
};

// A rounded tile with a symbol centred on a wash (the header's icon, a row's state).
class ProxyGuideTile : public QWidget {
 public:
  ProxyGuideTile(int side, double radius, QWidget* parent);
  NimbraSymbolView* symbol() const { return symbol_; }
  void setFill(NimbraColorRole fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  NimbraColorRole fill_;
  NimbraSymbolView* symbol_;
};

// A short text on a capsule, 26 high (the port tag, the stop guide's state tag).
class ProxyGuideTag : public QWidget {
 public:
  explicit ProxyGuideTag(QWidget* parent);
  NimbraLabel* label() const { return label_; }
  void setFill(NimbraColorRole fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraLabel* label_;
  NimbraColorRole fill_;
};

// The way to the desktop's proxy settings: a symbol and the path on a rounded wash, 34 high,
// as wide as its content.
class ProxyGuidePathLabel : public QWidget {
 public:
  ProxyGuidePathLabel(QColor accent, QWidget* parent);
  void setText(const QString& text);
  QString text() const { return text_->text(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor accent_;
  NimbraLabel* text_;
};

// The status line over a guide's title: a dot and a short text in the accent colour.
class ProxyGuideStatusLine : public QWidget {
 public:
  ProxyGuideStatusLine(QColor dot, QColor ink, QWidget* parent);
  NimbraLabel* label() const { return label_; }

 private:
  NimbraLabel* label_;
};

// One desktop proxy's row: the state tile, the title above the protocol, then what the guide
// puts at the trailing edge. 58 high on the control fill, outlined.
class ProxyGuideRow : public QWidget {
 public:
  ProxyGuideRow(const QString& protocol, QWidget* parent);
  ProxyGuideTile* tile() const { return tile_; }
  NimbraLabel* title() const { return title_; }
  void addTrailing(QWidget* widget);
  void setOutline(NimbraColorRole outline);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ProxyGuideTile* tile_;
  NimbraLabel* title_;
  NimbraColorRole outline_;
};

// The close button of the guides' headers: "xmark" on a 32 circle of the control fill.
QAbstractButton* makeProxyGuideCloseButton(QWidget* parent);

}  // namespace nimbra
