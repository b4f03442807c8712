#include "ui/shell/NimbraLegalOverlay.h"

#include <algorithm>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraDivider.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraLogoBadge.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/kit/NimbraSymbols.h"
#include "ui/shell/NimbraLegalDocumentKind.h"
#include "ui/shell/NimbraLegalDocumentView.h"
#include "ui/shell/NimbraLegalTexts.h"

namespace nimbra {
namespace {

// A document's tab: its symbol and title, filled deep green with white text when selected. It
// is in the Tab chain; Space presses it, and Left and Right move to the other document's tab
// and show that document, as in a native tab bar.
class LegalTab : public QAbstractButton {
 public:
  LegalTab(NimbraLegalDocument document, std::function<void(int)> step, QWidget* parent)
      : QAbstractButton(parent), document_(document), step_(std::move(step)) {
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(38);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // A page tab named by its document, selected while its document is shown; its actions
    // press it as a click does.
    setNimbraAccessiblePageTab(this);
  }
  QSize sizeHint() const override { return QSize(200, 38); }

 protected:
  // Pressed again, the tab of the document shown stays selected.
  void nextCheckState() override { setChecked(true); }
  bool hitButton(const QPoint& position) const override {
    return nimbraRoundedRect(QRectF(rect()), 9).contains(position);
  }
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && step_) {
      step_(key == Qt::Key_Left ? -1 : 1);
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const bool selected = isChecked();
    painter.fillPath(nimbraRoundedRect(QRectF(rect()), 9), selected ? nimbraDeepGreen() : palette.controlFill());
    const QColor ink = selected ? QColor(Qt::white) : palette.primaryText();
    if (hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
      // Inside the fill, in the colour of the text, so it shows on the deep green as well.
      painter.setPen(QPen(withOpacity(selected ? ink : nimbraDeepGreen(), 0.9), 2.0));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(nimbraRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 7));
    }
    const QFont font = nimbraFont(12, QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int symbolSide = 14;
    const int gap = 6;
    const double left = (width() - (symbolSide + gap + textWidth)) / 2.0;
    paintNimbraSymbol(painter, QRectF(left, 0, symbolSide, height()), nimbraLegalDocumentSymbol(document_), 13, ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(left + symbolSide + gap, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  NimbraLegalDocument document_;
  std::function<void(int)> step_;
};

// The document list, when the keyboard is in it (arrows and Page keys scroll it): a ring over its
// edge that lets every click through.
class ListFocusRing : public QWidget {
 public:
  explicit ListFocusRing(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.9), 2.0));
    painter.drawPath(nimbraRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10));
  }
};

// The consent's box: the tick symbol and the sentence; the whole label, gap included, is the
// click target. The sentence wraps to a second line when the footer is narrow (longer languages).
class ConfirmationBox : public QAbstractButton {
 public:
  static constexpr int kTextLeft = 29;

  explicit ConfirmationBox(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(38);
  }
  QSize sizeHint() const override {
    const int textWidth = QFontMetrics(nimbraFont(12, QFont::Medium)).horizontalAdvance(text());
    return QSize(kTextLeft + textWidth + 2, 38);
  }
  QSize minimumSizeHint() const override { return QSize(std::min(sizeHint().width(), kTextLeft + 220), 38); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    if (nimbraShowsFocusRing(this)) paintNimbraFocusRing(painter, QRectF(rect()), 6);
    paintNimbraSymbol(painter, QRectF(0, 0, 20, height()), isChecked() ? "checkmark.square.fill" : "square", 17,
                      isChecked() ? nimbraDeepGreen() : palette.secondaryText());
    painter.setFont(nimbraFont(12, QFont::Medium));
    painter.setPen(palette.primaryText());
    painter.drawText(QRectF(kTextLeft, 0, width() - kTextLeft, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
  }
};

}  // namespace

NimbraLegalOverlay::NimbraLegalOverlay(NimbraLegalDocument initialDocument, bool requiresConsent,
                                       std::function<void()> onDismiss, std::function<void()> onAccept,
                                       std::function<void()> onRefuse, QWidget* parent)
    : NimbraOverlay(parent),
      requiresConsent_(requiresConsent),
      selected_(initialDocument),
      onDismiss_(std::move(onDismiss)),
      onAccept_(std::move(onAccept)),
      onRefuse_(std::move(onRefuse)) {
  card_ = new NimbraOverlayCard({22, {nimbraGreen(), 0.10, 0.06, nimbraCoral(), 0.04, 0.025},
                                 nimbraFixedColor(withOpacity(nimbraGreen(), 0.28)),
                                 {0.58, 0.27, 0.48, 0.2, 34, QPointF(0, 16)}},
                                kCardSize.width(), this);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: badge, title over subtitle, and in reading mode the close button.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(26, 19, 26, 19);
  header->setSpacing(17);
  header->addWidget(new NimbraLogoBadge(72, &NimbraPalette::accentWash, 0.42, card_), 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(5);
  auto* title = new NimbraLabel(requiresConsent ? qt::localized("欢迎使用 Nimbra Zorve") : qt::localized("协议与条款"), 23,
                                QFont::Bold, &NimbraPalette::primaryText, card_);
  auto* subtitle = new NimbraParagraph(requiresConsent ? qt::localized("开始使用前，请阅读并同意隐私政策与服务条款。")
                                                       : qt::localized("您可以随时查看当前生效的隐私政策与服务条款。"),
                                       12, QFont::Normal, &NimbraPalette::secondaryText, card_);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  if (!requiresConsent) {
    close_ = new NimbraCircleButton("xmark", 36, 12, card_);
    close_->setSymbolColor(nimbraFixedColor(nimbraDeepGreen()));
    close_->setFill(nimbraFixedColor(withOpacity(nimbraGreen(), 0.13)));
    close_->setLabel(qt::localized("关闭协议页面"));
    close_->setToolTip(qt::localized("关闭"));
    connect(close_, &QAbstractButton::clicked, this, [this] { answer(onDismiss_); });
    header->addWidget(close_, 0, Qt::AlignVCenter);
  }
  column->addLayout(header);
  column->addWidget(new NimbraDivider(card_));

  // One tab per document; the two share the row equally.
  auto* tabList = new QWidget(card_);
  setNimbraAccessible(tabList, QAccessible::PageTabList, qt::localized("协议与条款"));
  auto* tabRow = new QHBoxLayout(tabList);
  tabRow->setContentsMargins(26, 13, 26, 13);
  tabRow->setSpacing(8);
  for (std::size_t i = 0; i < kAllNimbraLegalDocuments.size(); ++i) {
    const NimbraLegalDocument document = kAllNimbraLegalDocuments[i];
    auto* tab = new LegalTab(document, [this, i](int step) { stepTab(i, step); }, tabList);
    tab->setText(nimbraLegalDocumentTitle(document));
    connect(tab, &QAbstractButton::clicked, this, [this, document] { selectDocument(document); });
    tabs_[i] = tab;
    tabRow->addWidget(tab, 1);
  }
  column->addWidget(tabList);

  documentView_ = new NimbraLegalDocumentView(card_);
  scroll_ = documentView_;
  // The scroll bar keeps clear of the card's outline.
  auto* listRow = new QHBoxLayout;
  listRow->setContentsMargins(0, 0, 8, 0);
  listRow->addWidget(scroll_);
  column->addLayout(listRow, 1);
  listRing_ = new ListFocusRing(card_);
  scroll_->installEventFilter(this);
  column->addWidget(new NimbraDivider(card_));

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(26, 17, 26, 17);
  footer->setSpacing(12);
  if (requiresConsent) {
    box_ = new ConfirmationBox(card_);
    box_->setText(qt::localized("我已阅读并同意《隐私政策》和《服务条款》"));
    connect(box_, &QAbstractButton::toggled, this, [this](bool checked) { setConfirmed(checked); });
    refuse_ = new NimbraButton(NimbraButton::Kind::secondary, qt::localized("不同意并退出"), card_);
    accept_ = new NimbraButton(NimbraButton::Kind::primary, qt::localized("同意并继续"), card_);
    accept_->setTint(nimbraDeepGreen());
    connect(refuse_, &QAbstractButton::clicked, this, [this] { answer(onRefuse_); });
    connect(accept_, &QAbstractButton::clicked, this, [this] {
      if (confirmed_) answer(onAccept_);
    });
    footer->addWidget(box_, 1);
    footer->addWidget(refuse_);
    footer->addWidget(accept_);
    setConfirmed(false);
  } else {
    auto* caption = new QHBoxLayout;
    caption->setSpacing(5);
    caption->addWidget(new NimbraSymbolView("checkmark.shield", 12, &NimbraPalette::secondaryText, card_), 0,
                       Qt::AlignVCenter);
    caption->addWidget(new NimbraLabel(qt::localized("当前协议 v1 版本"), 11, QFont::Normal, &NimbraPalette::secondaryText,
                                       card_),
                       0, Qt::AlignVCenter);
    footer->addLayout(caption);
    footer->addStretch(1);
    done_ = new NimbraButton(NimbraButton::Kind::primary, qt::localized("完成"), card_);
    done_->setTint(nimbraDeepGreen());
    connect(done_, &QAbstractButton::clicked, this, [this] { answer(onDismiss_); });
    footer->addWidget(done_);
  }
  column->addLayout(footer);

  setNimbraAccessible(card_, QAccessible::Dialog, title->text(), subtitle->text());
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] { update(); });
  selectDocument(initialDocument);
  // The keyboard starts on the tab of the document shown.
  setFocusProxy(tab(initialDocument));
  layoutCard();
  // A screen reader says nothing of what holds a page tab it lands on, so the dialog is never
  // named by the focus: the card says its title and purpose itself, the first time the keyboard
  // is inside (the window is active then, which a screen reader waits for), after the focus
  // report.
  // The card is the connection's context and the only thing the handler touches: the overlay
  // itself is half destroyed when its going moves the focus one last time.
  connect(qApp, &QApplication::focusChanged, card_,
          [card = card_, introduced = false](QWidget*, QWidget* now) mutable {
            if (introduced || !now || !card->isAncestorOf(now)) return;
            introduced = true;
            QMetaObject::invokeMethod(
                card,
                [card] {
                  announceToAssistiveTechnology(card,
                                                card->accessibleName() + QLatin1Char('\n') + card->accessibleDescription());
                },
                Qt::QueuedConnection);
          });
}

void NimbraLegalOverlay::stepTab(std::size_t from, int step) {
  const auto count = static_cast<int>(kAllNimbraLegalDocuments.size());
  const auto to = static_cast<std::size_t>(((static_cast<int>(from) + step) % count + count) % count);
  selectDocument(kAllNimbraLegalDocuments[to]);
  tabs_[to]->setFocus(Qt::TabFocusReason);
}

bool NimbraLegalOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::Move:
      case QEvent::Resize: {
        const bool keyboard = scroll_->hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
        listRing_->setGeometry(scroll_->geometry());
        listRing_->setVisible(keyboard);
        listRing_->raise();
        break;
      }
      default: break;
    }
  }
  return NimbraOverlay::eventFilter(watched, event);
}

QAbstractButton* NimbraLegalOverlay::tab(NimbraLegalDocument document) const {
  for (std::size_t i = 0; i < kAllNimbraLegalDocuments.size(); ++i) {
    if (kAllNimbraLegalDocuments[i] == document) return tabs_[i];
  }
  return nullptr;
}

void NimbraLegalOverlay::selectDocument(NimbraLegalDocument document) {
  selected_ = document;
  for (std::size_t i = 0; i < kAllNimbraLegalDocuments.size(); ++i) {
    tabs_[i]->setChecked(kAllNimbraLegalDocuments[i] == document);
  }
  buildList();
}

QStringList NimbraLegalOverlay::listedSectionTitles() const { return documentView_->sectionTitles(); }

// The document is shown anew for the selected document, in the language in effect now.
void NimbraLegalOverlay::buildList() { documentView_->showDocument(selected_); }

void NimbraLegalOverlay::setConfirmed(bool confirmed) {
  confirmed_ = confirmed;
  if (!accept_) return;
  // A disabled kit button draws itself faded; no second fade on top.
  accept_->setEnabled(confirmed);
}

void NimbraLegalOverlay::handleReturn() {
  if (!requiresConsent_) answer(onDismiss_);
}

// Esc closes the document as every sheet of the window closes; the consent has no way out but
// its two buttons.
void NimbraLegalOverlay::handleEscape() {
  if (!requiresConsent_) answer(onDismiss_);
}

void NimbraLegalOverlay::answer(const std::function<void()>& action) {
  if (!isInteractive()) return;
  if (action) action();
}

void NimbraLegalOverlay::layoutCard() {
  const int height = std::min(kCardSize.height(), std::max(360, this->height() - 2 * kCardMargin));
  card_->centre(height, kCardMargin);
}

void NimbraLegalOverlay::resizeEvent(QResizeEvent* event) {
  NimbraOverlay::resizeEvent(event);
  layoutCard();
}

void NimbraLegalOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Over the whole window: repainted under every frame of what moves beneath it.
  paintNimbraInBands(painter, event->region(), [&] { card_->paintBackdrop(painter, rect()); });
}

void requestNimbraApplicationQuit(QWidget* from) {
  QWidget* window = from ? from->window() : nullptr;
  QAction* quit = window ? window->findChild<QAction*>(QStringLiteral("quit")) : nullptr;
  if (quit) {
    quit->trigger();
    return;
  }
  QCoreApplication::quit();
}

NimbraOverlay* makeNimbraLegalOverlay(QWidget* parent, NimbraLegalDocument initialDocument, bool requiresConsent,
                                      std::function<void()> onDismiss, std::function<void()> onAccept) {
  QPointer<QWidget> host(parent);
  return new NimbraLegalOverlay(initialDocument, requiresConsent, std::move(onDismiss), std::move(onAccept),
                                [host] { requestNimbraApplicationQuit(host); }, parent);
}

}  // namespace nimbra
