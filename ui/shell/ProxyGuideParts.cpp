#include "ui/shell/ProxyGuideParts.h"


#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraDivider.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraStatusDot.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {
namespace {

constexpr int kCardMargin = 24;

}  // namespace

ProxyGuideOverlay::ProxyGuideOverlay(int cardWidth, NimbraOverlayCard::Wash wash, QColor outline, QWidget* parent)
    : NimbraOverlay(parent) {
  card_ = new NimbraOverlayCard({20, wash, nimbraFixedColor(outline), {0.46, 0.2, 0.42, 0.18, 34, QPointF(0, 16)}},
                                cardWidth, this);
}

ProxyGuideOverlay::Sections ProxyGuideOverlay::buildSections(const Header& spec, QWidget* subtitle) {
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  Sections sections{};

  auto* header = new QHBoxLayout;
  header->setContentsMargins(26, 22, 26, 22);
  header->setSpacing(17);
  auto* icon = new ProxyGuideTile(66, 16, card_);
  icon->setFill(nimbraFixedColor(withOpacity(spec.accent, 0.12)));
  icon->symbol()->setSymbol(spec.symbol);
  icon->symbol()->setPixelSize(spec.symbolSize);
  icon->symbol()->setColorRole(nimbraFixedColor(spec.ink));
  header->addWidget(icon, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(5);
  auto* statusLine = new ProxyGuideStatusLine(spec.accent, spec.ink, card_);
  sections.status = statusLine->label();
  sections.title = new NimbraLabel(QString(), 22, QFont::DemiBold, &NimbraPalette::primaryText, card_);
  subtitle->setParent(card_);
  titles->addWidget(statusLine);
  titles->addWidget(sections.title);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  sections.close = makeProxyGuideCloseButton(card_);
  header->addWidget(sections.close, 0, Qt::AlignVCenter);
  column->addLayout(header);
  column->addWidget(new NimbraDivider(card_));

  sections.body = new QVBoxLayout;
  sections.body->setContentsMargins(26, 20, 26, 20);
  sections.body->setSpacing(16);
  column->addLayout(sections.body);
  column->addWidget(new NimbraDivider(card_));

  sections.buttons = new QHBoxLayout;
  sections.buttons->setContentsMargins(26, 18, 26, 18);
  sections.buttons->setSpacing(10);
  column->addLayout(sections.buttons);
  setNimbraAccessible(card_, QAccessible::Dialog, QString());
  return sections;
}

ProxyGuideOverlay::ProxyRows ProxyGuideOverlay::addProxyRows(
    QVBoxLayout* body, QColor pathAccent, const std::function<void(int row, ProxyGuideRow* guideRow)>& addTrailing) {
  ProxyRows parts{};
  parts.path = new ProxyGuidePathLabel(pathAccent, card_);
  body->addWidget(parts.path, 0, Qt::AlignLeft);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(10);
  const QString protocols[] = {QStringLiteral("HTTP"), QStringLiteral("HTTPS")};
  for (int i = 0; i < 2; ++i) {
    parts.rows[i] = new ProxyGuideRow(protocols[i], card_);
    addTrailing(i, parts.rows[i]);
    rows->addWidget(parts.rows[i]);
  }
  body->addLayout(rows);
  auto* note = new QHBoxLayout;
  note->setSpacing(6);
  note->addWidget(new NimbraSymbolView("lock.shield", 12, &NimbraPalette::secondaryText, card_), 0, Qt::AlignTop);
  parts.note = new NimbraParagraph(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, card_);
  note->addWidget(parts.note, 1);
  body->addLayout(note);
  return parts;
}

NimbraButton* ProxyGuideOverlay::addButtons(QHBoxLayout* buttons, QWidget* leading, QWidget* trailing, QColor tint) {
  auto* openSettings = new NimbraButton(NimbraButton::Kind::primary, QString(), card_);
  openSettings->setTint(tint);
  openSettings->setSymbol("arrow.up.forward.app");
  buttons->addWidget(leading);
  buttons->addStretch(1);
  if (trailing) buttons->addWidget(trailing);
  buttons->addWidget(openSettings);
  return openSettings;
}

void ProxyGuideOverlay::followModel(NimbraAppModel& model) {
  connect(&model, &NimbraAppModel::isHTTPProxyActiveChanged, this, [this] { refresh(); });
  connect(&model, &NimbraAppModel::isHTTPSProxyActiveChanged, this, [this] { refresh(); });
  connect(&model, &NimbraAppModel::appliedInterfaceLanguageChanged, this, [this] { refresh(); });
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] { update(); });
  refresh();
}

void ProxyGuideOverlay::layoutCard() { card_->fitToContent(kCardMargin); }

void ProxyGuideOverlay::resizeEvent(QResizeEvent* event) {
  NimbraOverlay::resizeEvent(event);
  layoutCard();
}

void ProxyGuideOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Over the whole window: repainted under every frame of what moves beneath it.
  paintNimbraInBands(painter, event->region(), [&] { card_->paintBackdrop(painter, rect()); });
}

ProxyGuideTile::ProxyGuideTile(int side, double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
  setFixedSize(side, side);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  symbol_ = new NimbraSymbolView("globe", 14, &NimbraPalette::secondaryText, this);
  layout->addWidget(symbol_, 0, Qt::AlignCenter);
  setNimbraAccessible(this, QAccessible::Graphic, QString());
}

void ProxyGuideTile::setFill(NimbraColorRole fill) {
  fill_ = std::move(fill);
  update();
}

void ProxyGuideTile::paintEvent(QPaintEvent*) {
  if (!fill_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(nimbraRoundedRect(QRectF(rect()), radius_), fill_(NimbraPalette::current()));
}

ProxyGuideTag::ProxyGuideTag(QWidget* parent) : QWidget(parent) {
  setFixedHeight(26);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 0);
  label_ = new NimbraLabel(QString(), 11, QFont::DemiBold, nimbraFixedColor(nimbraDeepGreen()), this);
  layout->addWidget(label_, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProxyGuideTag::setFill(NimbraColorRole fill) {
  fill_ = std::move(fill);
  update();
}

void ProxyGuideTag::paintEvent(QPaintEvent*) {
  if (!fill_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  painter.fillPath(nimbraRoundedRect(bounds, bounds.height() / 2), fill_(NimbraPalette::current()));
}

ProxyGuidePathLabel::ProxyGuidePathLabel(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {
  setFixedHeight(34);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(7);
  layout->addWidget(new NimbraSymbolView("slider.horizontal.3", 13, nimbraFixedColor(accent), this), 0, Qt::AlignVCenter);
  text_ = new NimbraLabel(QString(), 12, QFont::Medium, nimbraFixedColor(accent), this);
  layout->addWidget(text_, 0, Qt::AlignVCenter);
}

void ProxyGuidePathLabel::setText(const QString& text) {
  text_->setText(text);
  adjustSize();
}

void ProxyGuidePathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(nimbraRoundedRect(QRectF(rect()), 9), withOpacity(accent_, 0.1));
}

ProxyGuideStatusLine::ProxyGuideStatusLine(QColor dot, QColor ink, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(7);
  auto* marker = new NimbraStatusDot(8, this);
  marker->setColor(dot);
  layout->addWidget(marker, 0, Qt::AlignVCenter);
  label_ = new NimbraLabel(QString(), 11, QFont::DemiBold, nimbraFixedColor(ink), this);
  layout->addWidget(label_, 0, Qt::AlignVCenter);
  layout->addStretch(1);
}

ProxyGuideRow::ProxyGuideRow(const QString& protocol, QWidget* parent)
    : QWidget(parent), outline_([](const NimbraPalette& palette) { return withOpacity(palette.border(), 0.78); }) {
  setFixedHeight(58);
  setNimbraAccessible(this, QAccessible::Grouping, QString());
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(13, 0, 13, 0);
  layout->setSpacing(13);
  tile_ = new ProxyGuideTile(38, 10, this);
  layout->addWidget(tile_, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  title_ = new NimbraLabel(QString(), 13, QFont::DemiBold, &NimbraPalette::primaryText, this);
  titles->addStretch(1);
  titles->addWidget(title_);
  titles->addWidget(new NimbraLabel(protocol, 10, QFont::Medium, &NimbraPalette::secondaryText, this));
  titles->addStretch(1);
  layout->addLayout(titles);
  layout->addStretch(1);
}

void ProxyGuideRow::addTrailing(QWidget* widget) { layout()->addWidget(widget); }

void ProxyGuideRow::setOutline(NimbraColorRole outline) {
  outline_ = std::move(outline);
  update();
}

void ProxyGuideRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
  painter.fillPath(shape, withOpacity(palette.controlFill(), palette.choose(0.78, 0.56)));
  painter.setPen(QPen(outline_(palette), 1.0));
  painter.drawPath(shape);
}

QAbstractButton* makeProxyGuideCloseButton(QWidget* parent) {
  auto* button = new NimbraCircleButton("xmark", 32, 14, parent);
  button->setSymbolColor(&NimbraPalette::secondaryText);
  button->setFill(&NimbraPalette::controlFill);
  button->setLabel(qt::localized("关闭"));
  return button;
}

}  // namespace nimbra
