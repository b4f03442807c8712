#include "ui/rules/RulesImportGuideOverlay.h"

#include <cmath>

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraDivider.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraLogoBadge.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraOverlayCard.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {
namespace {

constexpr int kCardMargin = 24;
constexpr std::string_view kExampleKey = localizationKey(
    "tcp domain api.example.com full\ntcp suffix example.com metadata\nany cidr 192.168.1.0/24 none\nany all * full");
constexpr std::string_view kCellTitles[] = {localizationKey("协议"), localizationKey("匹配类型"),
                                            localizationKey("匹配值"), localizationKey("动作")};

// A rounded box of the body: a format cell (green wash) or the example's box (control fill,
// outlined).
class GuidePanel : public QWidget {
 public:
  GuidePanel(double radius, NimbraColorRole fill, NimbraColorRole outline, QWidget* parent)
      : QWidget(parent), radius_(radius), fill_(std::move(fill)), outline_(std::move(outline)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_);
    painter.fillPath(shape, fill_(palette));
    if (!outline_) return;
    painter.setPen(QPen(outline_(palette), 1.0));
    painter.drawPath(shape);
  }

 private:
  double radius_;
  NimbraColorRole fill_;
  NimbraColorRole outline_;
};

}  // namespace

RulesImportGuideOverlay::RulesImportGuideOverlay(std::function<void()> onCancel, std::function<void()> onContinue,
                                                 QWidget* parent)
    : NimbraOverlay(parent), onCancel_(std::move(onCancel)), onContinue_(std::move(onContinue)) {
  // Raised surface under a deep green wash from the top-leading corner, outlined.
  card_ = new NimbraOverlayCard({20, {nimbraDeepGreen(), 0.1, 0.055, nimbraDeepGreen(), 0.0, 0.0, false},
                                 &NimbraPalette::border, {0.46, 0.2, 0.44, 0.2, 32, QPointF(0, 14)}},
                                kCardWidth, this);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: emblem, eyebrow over title over subtitle, close button.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 20, 24, 20);
  header->setSpacing(17);
  header->addWidget(new NimbraLogoBadge(68, nimbraFixedColor(withOpacity(nimbraGreen(), 0.1)), 0.38, card_), 0,
                    Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(5);
  eyebrow_ = new NimbraLabel(QString(), 11, QFont::DemiBold, nimbraFixedColor(nimbraDeepGreen()), card_);
  eyebrow_->setUppercase(1.1);
  title_ = new NimbraLabel(QString(), 22, QFont::DemiBold, &NimbraPalette::primaryText, card_);
  subtitle_ = new NimbraParagraph(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, card_);
  titles->addWidget(eyebrow_);
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  close_ = new NimbraCircleButton("xmark", 36, 14, card_);
  close_->setSymbolColor(nimbraFixedColor(nimbraDeepGreen()));
  close_->setFill(nimbraFixedColor(withOpacity(nimbraGreen(), 0.11)));
  close_->setOutline(nimbraFixedColor(withOpacity(nimbraGreen(), 0.25)));
  connect(close_, &QAbstractButton::clicked, this, [this] { answer(onCancel_); });
  header->addWidget(close_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  column->addWidget(new NimbraDivider(card_));

  // Body: the format, the example, the warning.
  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 18, 24, 18);
  body->setSpacing(14);

  auto* format = new QVBoxLayout;
  format->setSpacing(9);
  formatHeading_ = new NimbraLabel(QString(), 14, QFont::DemiBold, &NimbraPalette::primaryText, card_);
  format->addWidget(formatHeading_);
  auto* cells = new QHBoxLayout;
  cells->setSpacing(8);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      cells->addWidget(new NimbraSymbolView("chevron.right", 12, &NimbraPalette::secondaryText, card_), 0,
                       Qt::AlignVCenter);
    }
    auto* cell = new GuidePanel(8, nimbraFixedColor(withOpacity(nimbraGreen(), 0.08)), {}, card_);
    cell->setMinimumHeight(52);
    auto* cellColumn = new QVBoxLayout(cell);
    cellColumn->setContentsMargins(10, 6, 10, 6);
    cellColumn->setSpacing(3);
    cellTitles_[i] = new NimbraLabel(QString(), 11, QFont::DemiBold, &NimbraPalette::primaryText, cell);
    cellValues_[i] = new NimbraParagraph(QString(), 9, QFont::Normal, &NimbraPalette::secondaryText, cell);
    cellValues_[i]->setMaximumLines(2);
    cellColumn->addStretch(1);
    cellColumn->addWidget(cellTitles_[i]);
    cellColumn->addWidget(cellValues_[i]);
    cellColumn->addStretch(1);
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cells->addWidget(cell, 1);
  }
  format->addLayout(cells);
  body->addLayout(format);

  auto* exampleSection = new QVBoxLayout;
  exampleSection->setSpacing(8);
  auto* exampleHeading = new QHBoxLayout;
  exampleHeading->setSpacing(5);
  exampleLabel_ = new NimbraLabel(QString(), 12, QFont::DemiBold, &NimbraPalette::primaryText, card_);
  exampleHeading->addWidget(exampleLabel_);
  exampleHeading->addWidget(
      new NimbraSymbolView("chevron.left.forwardslash.chevron.right", 13, &NimbraPalette::primaryText, card_));
  exampleHeading->addStretch(1);
  exampleNote_ = new NimbraLabel(QString(), 10, QFont::Normal, &NimbraPalette::secondaryText, card_);
  exampleHeading->addWidget(exampleNote_);
  exampleSection->addLayout(exampleHeading);
  auto* box = new GuidePanel(10, &NimbraPalette::controlFill, &NimbraPalette::border, card_);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(14, 12, 14, 12);
  // Selectable so the example can be copied into a file; plain text only.
  example_ = new QTextEdit(box);
  example_->setReadOnly(true);
  // Unwrapped, so the text's height does not follow the editor's width while it is laid out.
  example_->setLineWrapMode(QTextEdit::NoWrap);
  example_->setAcceptRichText(false);
  example_->setFrameShape(QFrame::NoFrame);
  example_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  example_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  example_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  example_->viewport()->setAutoFillBackground(false);
  QPalette transparent = example_->palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  example_->setPalette(transparent);
  example_->document()->setDocumentMargin(0);
  boxLayout->addWidget(example_);
  exampleSection->addWidget(box);
  body->addLayout(exampleSection);

  auto* warning = new QHBoxLayout;
  warning->setSpacing(6);
  warning->addWidget(new NimbraSymbolView("exclamationmark.shield", 13, nimbraFixedColor(nimbraAmber()), card_), 0,
                     Qt::AlignTop);
  warning_ = new NimbraParagraph(QString(), 11, QFont::Normal, nimbraFixedColor(nimbraAmber()), card_);
  warning->addWidget(warning_, 1);
  body->addLayout(warning);
  column->addLayout(body);
  column->addWidget(new NimbraDivider(card_));

  // Footer: the two answers at the trailing edge.
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(24, 18, 24, 18);
  footer->setSpacing(10);
  footer->addStretch(1);
  cancel_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), card_);
  continue_ = new NimbraButton(NimbraButton::Kind::primary, QString(), card_);
  continue_->setTint(nimbraDeepGreen());
  continue_->setSymbol("doc.badge.plus");
  connect(cancel_, &QAbstractButton::clicked, this, [this] { answer(onCancel_); });
  connect(continue_, &QAbstractButton::clicked, this, [this] { answer(onContinue_); });
  footer->addWidget(cancel_);
  footer->addWidget(continue_);
  column->addLayout(footer);

  // The example's colour is part of its text; everything else repaints by itself.
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] {
    refreshTexts();
    card_->update();
  });

  setNimbraAccessible(card_, QAccessible::Dialog, QString());
  refreshTexts();
  // Focus lands on the confirm button, so Tab walks the card's buttons and typing never reaches
  // the page beneath.
  setFocusProxy(continue_);
}

void RulesImportGuideOverlay::refreshTexts() {
  eyebrow_->setText(qt::localized("规则导入"));
  title_->setText(qt::localized("导入规则"));
  subtitle_->setText(qt::localized("支持 UTF-8 编码的 .txt 纯文本文件，每行填写一条规则。"));
  close_->setLabel(qt::localized("关闭"));
  formatHeading_->setText(qt::localized("规则格式"));
  const QString values[] = {QStringLiteral("any / tcp"), QStringLiteral("all / domain / suffix / cidr"),
                            qt::localized("域名 / IP 网段 / *"), QStringLiteral("full / metadata / none")};
  for (int i = 0; i < 4; ++i) {
    cellTitles_[i]->setText(qt::localized(kCellTitles[i]));
    cellValues_[i]->setText(values[i]);
  }
  exampleLabel_->setText(qt::localized("示例"));
  exampleNote_->setText(qt::localized("支持以 # 开头的注释行"));
  example_->setPlainText(qt::localized(kExampleKey));
  example_->setFont(nimbraMonospacedFont(12));
  QTextCursor cursor(example_->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat spacing;
  spacing.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
  cursor.mergeBlockFormat(spacing);
  QTextCharFormat color;
  color.setForeground(NimbraPalette::current().primaryText());
  cursor.mergeCharFormat(color);
  setNimbraAccessibleName(example_, qt::localized("示例"));
  warning_->setText(qt::localized("导入会替换当前全部规则；格式检查通过后，将在下次启动抓包时生效。"));
  cancel_->setText(qt::localized("取消"));
  continue_->setText(qt::localized("确定并选择文件"));
  setNimbraAccessibleName(card_, title_->text());
  setNimbraAccessibleDescription(card_, subtitle_->text());
  layoutCard();
}

void RulesImportGuideOverlay::layoutCard() {
  // The example box is as high as its lines.
  example_->setFixedHeight(static_cast<int>(std::ceil(example_->document()->size().height())) + 2);
  // The box's own layout learns the new height now, not at the next event-loop turn.
  example_->parentWidget()->layout()->activate();
  card_->fitToContent(kCardMargin);
}

void RulesImportGuideOverlay::resizeEvent(QResizeEvent* event) {
  NimbraOverlay::resizeEvent(event);
  layoutCard();
}

void RulesImportGuideOverlay::handleReturn() { answer(onContinue_); }

void RulesImportGuideOverlay::handleEscape() { answer(onCancel_); }

void RulesImportGuideOverlay::answer(const std::function<void()>& action) {
  if (!isInteractive()) return;
  if (action) action();
}

void RulesImportGuideOverlay::applyTransition(double progress, bool appearing) {
  transition_.apply(*card_, progress, appearing, [this] { layoutCard(); });
  update();
}

void RulesImportGuideOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(transition_.progress());
  // Over the whole window: repainted under every frame of what moves beneath it.
  paintNimbraInBands(painter, event->region(), [&] { card_->paintBackdrop(painter, rect(), &transition_); });
}

NimbraOverlay* makeRulesImportGuide(QWidget* parent, std::function<void()> onCancel, std::function<void()> onContinue) {
  return new RulesImportGuideOverlay(std::move(onCancel), std::move(onContinue), parent);
}

}  // namespace nimbra
