#include "ui/sessions/payload/SessionPayloadPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/sessions/payload/Base64PreviewBlock.h"
#include "ui/sessions/payload/HeaderParameterTable.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/PayloadCapsule.h"
#include "ui/sessions/payload/PayloadCopyButton.h"
#include "ui/sessions/payload/PayloadImagePreviewSection.h"
#include "ui/sessions/payload/PayloadPanelState.h"
#include "ui/sessions/payload/PayloadPresentationPicker.h"
#include "ui/sessions/payload/PayloadProgressIndicator.h"
#include "ui/sessions/payload/PayloadTextColors.h"
#include "ui/sessions/payload/PayloadTextFocus.h"
#include "ui/sessions/payload/PayloadTextView.h"

namespace nimbra {

namespace {

constexpr double kCardRadius = 12;
constexpr int kContentMinimumHeight = 130;

// A sideways scroll area as tall as its content (plus its scroll bar when one shows), for hex
// and Base64 dumps whose lines must not wrap.
class SidewaysScrollArea final : public QScrollArea {
 public:
  explicit SidewaysScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // The text inside is the one Tab stop, named and with a caret it scrolls into view; the
    // area would be a second, unnamed one before it.
    setFocusPolicy(Qt::NoFocus);
  }
  QSize sizeHint() const override {
    const int content = widget() ? widget()->sizeHint().height() : 0;
    const bool scrolls = widget() && widget()->sizeHint().width() > viewport()->width();
    return {QScrollArea::sizeHint().width(), content + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0)};
  }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    updateGeometry();
  }
};

// `top` painted over `bottom`, as one colour: painting it gives what painting both would.
QColor over(const QColor& top, const QColor& bottom) {
  const qreal topAlpha = top.alphaF(), bottomAlpha = bottom.alphaF() * (1 - topAlpha);
  const qreal alpha = topAlpha + bottomAlpha;
  if (alpha <= 0) return Qt::transparent;
  const auto channel = [&](qreal t, qreal b) { return (t * topAlpha + b * bottomAlpha) / alpha; };
  return QColor::fromRgbF(static_cast<float>(channel(top.redF(), bottom.redF())),
                          static_cast<float>(channel(top.greenF(), bottom.greenF())),
                          static_cast<float>(channel(top.blueF(), bottom.blueF())), static_cast<float>(alpha));
}

PreparedText placeholderText() {
  return PreparedText::from(
      highlightedText(localized("正在准备内容…"), {PayloadTextRole::primaryText, PayloadTextWeight::regular}, {}));
}

}  // namespace

SessionPayloadPanel::SessionPayloadPanel(DetailPayload payload, Scheduler& scheduler, QWidget* parent,
                                         BackgroundTaskRunner& runner)
    : QWidget(parent) {
  // The first render waits for the panel to be shown, so the page's query and the colour scheme
  // given right after construction go into it instead of starting a render of their own.
  state_ = std::make_unique<PayloadPanelState>(std::move(payload), runner, scheduler, this, false);
  state_->setDarkAppearance(NimbraAppearance::instance().isDark());

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: title row over the presentation picker.
  header_ = new QWidget(this);
  auto* headerColumn = new QVBoxLayout(header_);
  headerColumn->setContentsMargins(14, 9, 14, 9);
  headerColumn->setSpacing(8);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(9);
  icon_ = new NimbraSymbolView(state_->payload().symbol, 13, nimbraFixedColor(nimbraGreen()), header_);
  icon_->setFrameSize({28, 28});
  title_ = new NimbraLabel(QString(), 14, QFont::DemiBold, &NimbraPalette::primaryText, header_);
  title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  PayloadCapsule::Look sizeLook;
  sizeLook.monospaced = true;
  sizeCapsule_ = new PayloadCapsule(sizeLook, header_);
  PayloadCapsule::Look badgeLook;
  badgeLook.horizontalPadding = 8;
  badgeLook.fontSize = 10;
  badgeLook.weight = QFont::DemiBold;
  badgeLook.symbolSize = 9;
  badgeLook.symbolWeight = QFont::Bold;
  searchBadge_ = new PayloadCapsule(badgeLook, header_);
  searchBadge_->setSymbol("magnifyingglass");
  searchBadge_->setForeground(&payloadMatchColor);
  searchBadge_->setBackground([](const NimbraPalette& p) { return withOpacity(nimbraAmber(), p.choose(0.22, 0.16)); });
  progress_ = new PayloadProgressIndicator(header_);
  copyButton_ = new PayloadCopyButton(header_);
  titleRow->addWidget(icon_);
  titleRow->addWidget(title_);
  titleRow->addWidget(sizeCapsule_);
  titleRow->addWidget(searchBadge_);
  titleRow->addSpacing(8);
  titleRow->addStretch(1);
  titleRow->addWidget(progress_);
  titleRow->addWidget(copyButton_);
  headerColumn->addLayout(titleRow);
  picker_ = new PayloadPresentationPicker(header_);
  headerColumn->addWidget(picker_);
  column->addWidget(header_);

  // Content: one of the picture, the header table, the styled text, the Base64 block and the
  // sideways dump; the rest are hidden.
  content_ = new QWidget(this);
  content_->setMinimumHeight(kContentMinimumHeight);
  auto* contentColumn = new QVBoxLayout(content_);
  // Inset 14 in all: the text views keep the focus ring's margin of their own inside it, the
  // other parts are given the same.
  constexpr int kContentInset = 14 - kPayloadFocusMargin;
  contentColumn->setContentsMargins(kContentInset, kContentInset, kContentInset, kContentInset);
  contentColumn->setSpacing(0);
  imageSection_ = new PayloadImagePreviewSection(content_);
  headerTable_ = new HeaderParameterTable(content_);
  for (QWidget* part : std::initializer_list<QWidget*>{imageSection_, headerTable_})
    part->setContentsMargins(kPayloadFocusMargin, kPayloadFocusMargin, kPayloadFocusMargin, kPayloadFocusMargin);
  textView_ = new PayloadTextView(content_);
  base64Block_ = new Base64PreviewBlock(content_);
  sideways_ = new SidewaysScrollArea(content_);
  unwrappedView_ = new PayloadTextView;
  unwrappedView_->setWrapping(PayloadTextView::Wrapping::unwrapped);
  sideways_->setWidget(unwrappedView_);
  unwrappedView_->setAutoFillBackground(false);  // setWidget turned it on; the content area shows through
  for (PayloadTextView* view : {textView_, unwrappedView_}) view->setBaseFont(nimbraMonospacedFont(13));
  connect(unwrappedView_, &PayloadTextView::contentSizeChanged, sideways_, &QWidget::updateGeometry);
  for (QWidget* part : std::initializer_list<QWidget*>{imageSection_, headerTable_, textView_, base64Block_, sideways_}) {
    contentColumn->addWidget(part);
    part->hide();
  }
  contentColumn->addStretch(1);
  column->addWidget(content_, 1);

  connect(picker_, &PayloadPresentationPicker::presentationSelected, this,
          [this](PayloadPresentation presentation) { state_->selectPresentation(presentation); });
  // The button stays enabled while a copy is under way (the state ignores more presses): a
  // disabled button would send the keyboard on to the next control.
  connect(copyButton_, &QAbstractButton::clicked, this, [this] { state_->copyDisplayedContent(); });
  connect(state_.get(), &PayloadPanelState::changed, this, &SessionPayloadPanel::refresh);
  connect(state_.get(), &PayloadPanelState::copyCompleted, this, &SessionPayloadPanel::copyCompleted);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] {
    state_->setDarkAppearance(NimbraAppearance::instance().isDark());
    update();
  });
  // The notification may come from any thread; the panel takes it on its own.
  languageObserver_ = NotificationCenter::defaultCenter().addObserver(
      std::string(kInterfaceLanguageDidChangeNotification), [panel = QPointer<SessionPayloadPanel>(this)] {
        QMetaObject::invokeMethod(panel, [panel] {
          if (!panel) return;
          panel->state_->setLanguage(currentInterfaceLanguageCode());
          panel->retranslate();
        }, Qt::QueuedConnection);
      });

  setNimbraAccessible(this, QAccessible::Grouping, QString());
  retranslate();
}

SessionPayloadPanel::~SessionPayloadPanel() = default;

const DetailPayload& SessionPayloadPanel::payload() const { return state_->payload(); }

void SessionPayloadPanel::setPayload(DetailPayload payload) {
  const bool samePayload = payload.id == state_->payload().id;
  state_->setPayload(std::move(payload));
  if (!samePayload) {
    picker_->setSelected(state_->selectedPresentation());
    textShown_ = unwrappedShown_ = base64Shown_ = imageShown_ = nullptr;
  }
  retranslate();
}

void SessionPayloadPanel::setSearchQuery(const QString& query) { state_->setSearchQuery(query.toStdString()); }

void SessionPayloadPanel::setHeld(bool held) {
  if (held == held_) return;
  held_ = held;
  for (PayloadTextView* view : {textView_, unwrappedView_}) view->setLayoutHeld(held);
  state_->setActive(!held && isVisible());
}

QColor SessionPayloadPanel::accentColor() const { return payloadAccentColor(state_->payload().accent); }

void SessionPayloadPanel::retranslate() {
  const DetailPayload& payload = state_->payload();
  icon_->setSymbol(payload.symbol);
  title_->setText(QString::fromStdString(payload.title));
  sizeCapsule_->setText(formatByteCount(payload.byteCount));
  copyButton_->setToolTip(qt::localized("复制当前显示内容"));
  setNimbraAccessibleName(copyButton_, qt::localized("复制当前显示内容"));
  picker_->retranslate();
  imageSection_->retranslate();
  headerTable_->retranslate();
  base64Block_->retranslate();
  setNimbraAccessibleName(this, QString::fromStdString(payload.title));
  setNimbraAccessibleName(textView_, QString::fromStdString(payload.title));
  setNimbraAccessibleName(unwrappedView_, QString::fromStdString(payload.title));
  base64Block_->setTextName(QString::fromStdString(payload.title));
  // Placeholders are set again in the new language.
  textPlaceholder_ = unwrappedPlaceholder_ = false;
  refresh();
}

void SessionPayloadPanel::refresh() {
  refreshHeader();
  refreshContent();
  // The card itself shows only the accent (the colour scheme repaints it by itself, and its
  // parts repaint their own areas): repainting it on every change would repaint the whole card
  // and the page behind it while a search is typed.
  if (cardAccent_ != state_->payload().accent) {
    cardAccent_ = state_->payload().accent;
    update();
  }
}

void SessionPayloadPanel::refreshHeader() {
  const QColor accent = accentColor();
  icon_->setColorRole(nimbraFixedColor(accent));
  icon_->setCircleFill([accent](const NimbraPalette& p) { return withOpacity(accent, p.choose(0.18, 0.11)); });
  sizeCapsule_->setForeground(nimbraFixedColor(accent));
  sizeCapsule_->setBackground([accent](const NimbraPalette& p) { return withOpacity(accent, p.choose(0.16, 0.09)); });

  const std::size_t hits = state_->visibleSearchMatchCount();
  searchBadge_->setVisible(hits >= 1);
  if (hits >= 1) {
    searchBadge_->setText(qt::localizedFormat(hits == 1 ? "1 处命中" : "%@ 处命中", hits));
    searchBadge_->setAccessibleLabel(qt::localizedFormat(hits == 1 ? "搜索内容命中 1 处" : "搜索内容命中 %@ 处", hits));
  }
  progress_->setTint(accent);
  progress_->setVisible(state_->isRendering());
  const auto kind = state_->payload().content.kind;
  copyButton_->setVisible(kind != DetailPayloadContent::Kind::raw);
  copyButton_->setAccent(accent);
  copyButton_->setShowsCheckmark(state_->didCopy());
  picker_->setAccent(accent);
  picker_->setSelected(state_->selectedPresentation());
}

void SessionPayloadPanel::refreshContent() {
  const DetailPayload& payload = state_->payload();
  const PayloadPresentation presentation = state_->selectedPresentation();
  // Until a result for the selected presentation arrives its view shows "preparing": laying
  // out the previous presentation's text in another view would cost more than the wait.
  const auto& latest = state_->shownResult();
  const std::shared_ptr<const PreparedPayload> shown =
      latest && latest->presentation == presentation ? latest : nullptr;
  if (formatsAccent_ != payload.accent) {
    formatsAccent_ = payload.accent;
    for (PayloadTextView* view : {textView_, unwrappedView_}) view->setStyleFormats(payloadStyleFormats(payload.accent));
  }
  const auto showText = [&shown](PayloadTextView* view, std::shared_ptr<const PreparedPayload>& current,
                                 bool& placeholder) {
    if (!shown) {
      if (!placeholder) view->setText(placeholderText());
      placeholder = true;
      current = nullptr;
    } else if (current != shown || placeholder) {
      view->setText(shown->styledText);
      current = shown;
      placeholder = false;
    }
  };

  QWidget* visible = nullptr;
  if (presentation == PayloadPresentation::parsed && shown && shown->result.imagePreview && shown->image) {
    visible = imageSection_;
    if (imageShown_ != shown) {
      imageSection_->setPreview(*shown->result.imagePreview, *shown->image, payload);
      imageShown_ = shown;
    }
  } else if (presentation == PayloadPresentation::parsed && payload.content.isMessageHead()) {
    visible = headerTable_;
    headerTable_->setMessage(payload.content.message, payload.accent);
    headerTable_->setSearchQuery(state_->searchQuery());
  } else if (presentation == PayloadPresentation::hex || presentation == PayloadPresentation::base64) {
    visible = sideways_;
    showText(unwrappedView_, unwrappedShown_, unwrappedPlaceholder_);
  } else if (presentation == PayloadPresentation::parsed && payload.content.kind == DetailPayloadContent::Kind::body &&
             shown && shown->base64Block) {
    visible = base64Block_;
    if (base64Shown_ != shown) {
      base64Block_->setBlock(*shown->base64Block, payload.accent);
      base64Shown_ = shown;
    }
  } else {
    visible = textView_;
    showText(textView_, textShown_, textPlaceholder_);
  }
  for (QWidget* part : std::initializer_list<QWidget*>{imageSection_, headerTable_, textView_, base64Block_, sideways_})
    part->setVisible(part == visible);
}

void SessionPayloadPanel::completeTextLayout() {
  for (PayloadTextView* view : findChildren<PayloadTextView*>()) view->completeLayout();
  unwrappedView_->completeLayout();
  for (HeaderRowsView* rows : findChildren<HeaderRowsView*>()) rows->completeLayout();
}

void SessionPayloadPanel::paintEvent(QPaintEvent* event) {
  const NimbraPalette palette = NimbraAppearance::instance().palette();
  const QColor accent = accentColor();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A long payload makes the card far taller than the screen. Only the exposed part is filled
  // and outlined: where the card goes on past it, its edge is moved just outside the exposed
  // area, so no path larger than the screen is rasterized.
  const qreal margin = kCardRadius + 2;
  const QRectF reach = QRectF(event->rect()).adjusted(-margin, -margin, margin, margin);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5).intersected(reach);
  if (bounds.isEmpty()) return;
  const QPainterPath card = nimbraRoundedRect(bounds, kCardRadius);
  // The tints are composed with the card's colour here, so each pixel is filled once; only the
  // rounded ends are filled as antialiased paths, the straight part between them as rectangles.
  const QColor surface = palette.surface();
  const QColor headerColor = over(withOpacity(accent, palette.choose(0.08, 0.045)), surface);
  const QColor contentColor = over(withOpacity(palette.controlFill(), palette.choose(0.32, 0.42)), surface);
  const qreal headerBottom = header_->geometry().bottom() + 1;
  const qreal straightTop = std::ceil(bounds.top() + kCardRadius);
  const qreal straightBottom = std::max(straightTop, std::floor(bounds.bottom() - kCardRadius));
  const qreal left = std::floor(bounds.left()), right = std::ceil(bounds.right());
  const auto fill = [&](qreal from, qreal to, bool rounded) {
    const std::tuple<qreal, qreal, QColor> parts[] = {{from, std::min(to, headerBottom), headerColor},
                                                      {std::max(from, headerBottom), to, contentColor}};
    for (const auto& [top, bottom, color] : parts) {
      if (bottom <= top) continue;
      if (rounded) {
        QPainterPath band;
        band.addRect(QRectF(left, top, right - left, bottom - top));
        painter.fillPath(card.intersected(band), color);
      } else {
        const QRectF straight(left, top, right - left, bottom - top);
        paintNimbraInBands(painter, straight.toAlignedRect(), [&] { painter.fillRect(straight, color); });
      }
    }
  };
  fill(bounds.top(), straightTop, true);
  fill(straightTop, straightBottom, false);
  fill(straightBottom, bounds.bottom(), true);
  if (headerBottom > reach.top() && headerBottom < reach.bottom())
    painter.fillRect(QRectF(bounds.left(), headerBottom - 1, bounds.width(), 1), withOpacity(accent, 0.25));
  // Large areas are filled and stroked in bands (see paintNimbraInBands).
  QPen border(palette.border(), 1);
  border.setCosmetic(true);
  painter.setPen(border);
  paintNimbraInBands(painter, QRectF(left - 1, bounds.top(), right - left + 2, bounds.height()).toAlignedRect(),
                     [&] { painter.drawPath(card); });
}

void SessionPayloadPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  state_->setActive(!held_);
}

void SessionPayloadPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  state_->setActive(false);
}

}  // namespace nimbra
