#include "ui/sessions/payload/Base64PreviewBlock.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/sessions/payload/PayloadCapsule.h"
#include "ui/sessions/payload/PayloadTextColors.h"
#include "ui/sessions/payload/PayloadTextFocus.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/PayloadTintedBox.h"

namespace nimbra {

namespace {

PayloadTextView* makeTextView(QWidget* parent) {
  auto* view = new PayloadTextView(parent);
  view->setBaseFont(nimbraMonospacedFont(13));
  return view;
}

}  // namespace

Base64PreviewBlock::Base64PreviewBlock(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  leading_ = makeTextView(this);
  column->addWidget(leading_);

  // The text views keep the focus ring's margin inside them; the header row and the encoded
  // run are set in as far, so all start at one edge.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(kPayloadFocusMargin, 0, kPayloadFocusMargin, 0);
  header->setSpacing(8);
  PayloadCapsule::Look badgeLook;
  badgeLook.height = 25;
  badgeLook.horizontalPadding = 9;
  badgeLook.weight = QFont::DemiBold;
  badgeLook.symbolSize = 12;
  badgeLook.spacing = 5;
  badge_ = new PayloadCapsule(badgeLook, this);
  badge_->setSymbol("text.alignleft");
  PayloadCapsule::Look sizeLook;
  sizeLook.height = 16;
  sizeLook.horizontalPadding = 0;
  sizeLook.weight = QFont::Normal;
  sizeLook.monospaced = true;
  decodedSize_ = new PayloadCapsule(sizeLook, this);
  decodedSize_->setForeground(&NimbraPalette::secondaryText);
  header->addWidget(badge_);
  header->addWidget(decodedSize_);
  header->addStretch(1);
  column->addLayout(header);

  run_ = new PayloadTintedBox(8, {}, this);
  auto* runLayout = new QVBoxLayout(run_);
  constexpr int kRunPadding = 11 - kPayloadFocusMargin;
  runLayout->setContentsMargins(kRunPadding, kRunPadding, kRunPadding, kRunPadding);
  encoded_ = makeTextView(run_);
  runLayout->addWidget(encoded_);
  auto* runRow = new QHBoxLayout;
  runRow->setContentsMargins(kPayloadFocusMargin, 0, kPayloadFocusMargin, 0);
  runRow->addWidget(run_);
  column->addLayout(runRow);

  trailing_ = makeTextView(this);
  column->addWidget(trailing_);
  retranslate();
}

void Base64PreviewBlock::setBlock(const PreparedBase64Block& block, DetailPayloadAccent accent) {
  const QColor accentColor = payloadAccentColor(accent);
  const auto formats = payloadStyleFormats(accent);
  for (PayloadTextView* view : {leading_, encoded_, trailing_}) view->setStyleFormats(formats);
  leading_->setText(block.leading);
  leading_->setVisible(!block.leading.text.isEmpty());
  encoded_->setText(block.encoded);
  trailing_->setText(block.trailing);
  trailing_->setVisible(!block.trailing.text.isEmpty());
  badge_->setForeground(nimbraFixedColor(accentColor));
  badge_->setBackground([accentColor](const NimbraPalette& p) { return withOpacity(accentColor, p.choose(0.16, 0.09)); });
  run_->setFill([accentColor](const NimbraPalette& p) { return withOpacity(accentColor, p.choose(0.07, 0.035)); });
  run_->setLeadingBar(nimbraFixedColor(withOpacity(accentColor, 0.65)), 2);
  decodedByteCount_ = block.decodedByteCount;
  retranslate();
}

void Base64PreviewBlock::setTextName(const QString& name) {
  setNimbraAccessibleName(leading_, name);
  setNimbraAccessibleName(trailing_, name);
}

void Base64PreviewBlock::retranslate() {
  badge_->setText(qt::localized("Base64 文本"));
  setNimbraAccessibleName(encoded_, badge_->text());
  decodedSize_->setText(qt::localizedFormat("解码后 %@", formatByteCount(decodedByteCount_)));
}

QString Base64PreviewBlock::decodedSizeText() const { return decodedSize_->text(); }

}  // namespace nimbra
