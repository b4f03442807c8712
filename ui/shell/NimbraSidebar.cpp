#include "ui/shell/NimbraSidebar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbols.h"
#include "ui/shell/NimbraSidebarBotanicalDecoration.h"

namespace nimbra {
namespace {

constexpr std::chrono::milliseconds kHighlightDuration{140};

QColor mix(const QColor& from, const QColor& to, double amount) {
  const auto lerp = [amount](float a, float b) { return a + (b - a) * static_cast<float>(amount); };
  return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()),
                          lerp(from.alphaF(), to.alphaF()));
}

}  // namespace

std::string_view nimbraSectionSymbol(NimbraSection section) {
  switch (section) {
    case NimbraSection::capture: return "waveform.path.ecg";
    case NimbraSection::sessions: return "bubble.left.and.text.bubble.right";
    case NimbraSection::rules: return "list.bullet.rectangle";
    case NimbraSection::certificates: return "checkmark.shield";
    case NimbraSection::settings: return "gearshape";
  }
  return "gearshape";
}

NimbraSidebarRow::NimbraSidebarRow(NimbraSection section, QWidget* parent) : QAbstractButton(parent), section_(section) {
  setFixedHeight(52);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // A tab of the window's pages, selected while its page is shown; named by its title.
  setNimbraAccessible(this, QAccessible::PageTab, QString());
  setNimbraAccessibleSelected(this, false);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  refreshTitle();
}

void NimbraSidebarRow::refreshTitle() {
  setText(QString::fromStdString(title(section_)));
  update();
}

void NimbraSidebarRow::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  setNimbraAccessibleSelected(this, selected);
  if (animation_) animation_->stop();
  const bool reduce = NimbraAppearance::instance().reduceMotion();
  animation_ = nimbraAnimate(this, highlight_, selected ? 1.0 : 0.0,
                             reduce ? std::chrono::milliseconds(0) : kHighlightDuration, nimbraEaseOut(),
                             [this](double value) {
                               highlight_ = value;
                               update();
                             });
}

void NimbraSidebarRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QPainterPath shape = nimbraRoundedRect(QRectF(rect()), 9);
  if (highlight_ > 0) painter.fillPath(shape, withOpacity(palette.accentWash(), highlight_));
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.8), 1.5));
    painter.drawPath(nimbraRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8));
  }
  const QColor color = mix(withOpacity(palette.primaryText(), 0.88), nimbraDeepGreen(), highlight_);
  paintNimbraSymbol(painter, QRectF(16, 0, 24, height()), nimbraSectionSymbol(section_), 20, color);
  painter.setFont(nimbraFont(15, QFont::Medium));
  painter.setPen(color);
  const QRectF titleRect(16 + 24 + 13, 0, width() - (16 + 24 + 13) - 16, height());
  painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(titleRect.width())));
}

NimbraSidebar::NimbraSidebar(NimbraAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(20, 42, 12, 18);
  header->setSpacing(3);
  header->addWidget(new NimbraLogoView(62, this), 0, Qt::AlignVCenter);
  productName_ = new NimbraLabel(QString(), 20, QFont::Bold, &NimbraPalette::primaryText, this);
  productName_->setSingleLineFit(0.85);
  header->addWidget(productName_, 1, Qt::AlignVCenter);
  column->addLayout(header);

  // The rows are the tabs of one list, as a screen reader expects to find them.
  tabs_ = new QWidget(this);
  auto* tabs = tabs_;
  setNimbraAccessible(tabs, QAccessible::PageTabList, qt::localized("页面"));
  auto* rows = new QVBoxLayout(tabs);
  rows->setContentsMargins(28, 0, 28, 0);
  rows->setSpacing(8);
  for (NimbraSection section : kAllNimbraSections) {
    auto* row = new NimbraSidebarRow(section, tabs);
    rows_[static_cast<std::size_t>(section)] = row;
    // Storing the same section again is deliberate: the model's observer runs for every click.
    connect(row, &QAbstractButton::clicked, this, [this, section] { model_.setSelectedSection(section); });
    rows->addWidget(row);
  }
  column->addWidget(tabs);

  decoration_ = new NimbraSidebarBotanicalDecoration(model.scheduler(), this);
  column->addWidget(decoration_, 1);

  connect(&model_, &NimbraAppModel::selectedSectionChanged, this, &NimbraSidebar::refresh);
  connect(&model_, &NimbraAppModel::statusChanged, this, &NimbraSidebar::refresh);
  connect(&model_, &NimbraAppModel::appliedInterfaceLanguageChanged, this, [this] {
    productName_->setText(qt::localized("Nimbra Zorve"));
    setNimbraAccessibleName(tabs_, qt::localized("页面"));
    for (auto* row : rows_) row->refreshTitle();
  });
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  productName_->setText(qt::localized("Nimbra Zorve"));
  refresh();
}

void NimbraSidebar::refresh() {
  for (auto* row : rows_) row->setSelected(row->section() == model_.selectedSection());
  decoration_->setCapturing(model_.isCaptureRunning());
}

void NimbraSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  paintNimbraSidebarBackground(painter, QRectF(rect()), palette);
  painter.fillRect(QRect(width() - 1, 0, 1, height()), palette.border());
}

}  // namespace nimbra
