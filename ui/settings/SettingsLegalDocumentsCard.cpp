#include "ui/settings/SettingsLegalDocumentsCard.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/NimbraLegalConsent.h"
#include "app/QtLocalized.h"
#include "platform/UserDefaults.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraRowButton.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {

namespace {

constexpr int kRowInset = 14;
constexpr int kIconSide = 30;

std::string_view documentSymbol(NimbraLegalDocument document) {
  return document == NimbraLegalDocument::privacyPolicy ? "hand.raised.fill" : "doc.text.fill";
}

QString documentTitle(NimbraLegalDocument document) {
  return document == NimbraLegalDocument::privacyPolicy ? qt::localized("隐私政策") : qt::localized("服务条款");
}

QString documentSubtitle(NimbraLegalDocument document) {
  return document == NimbraLegalDocument::privacyPolicy ? qt::localized("查看本地抓包数据、系统权限与文件保存说明")
                                                        : qt::localized("查看授权抓包、HTTPS 解密及合法使用要求");
}

// "已同意" in 10 semibold deep green on a light green capsule.
class SettingsConsentBadge : public QWidget {
 public:
  explicit SettingsConsentBadge(QWidget* parent) : QWidget(parent), text_(qt::localized("已同意")) {
    setNimbraAccessible(this, QAccessible::StaticText, text_);
    setFixedSize(sizeHint());
    connect(&NimbraAppearance::instance(), &NimbraAppearance::fontsChanged, this, [this] { setFixedSize(sizeHint()); });
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(nimbraFont(10, QFont::DemiBold));
    return {metrics.horizontalAdvance(text_) + 18, metrics.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, withOpacity(nimbraGreen(), 0.12));
    painter.setFont(nimbraFont(10, QFont::DemiBold));
    painter.setPen(nimbraDeepGreen());
    painter.drawText(bounds, Qt::AlignCenter, text_);
  }

 private:
  QString text_;
};

}  // namespace

// --- Document row ---

SettingsLegalDocumentRow::SettingsLegalDocumentRow(NimbraLegalDocument document, QWidget* parent)
    : QAbstractButton(parent), document_(document), subtitle_(documentSubtitle(document)) {
  setText(documentTitle(document));
  setUpNimbraRowButton(this);
  setNimbraAccessibleDescription(this, subtitle_);
}

QSize SettingsLegalDocumentRow::sizeHint() const {
  const QFontMetrics title(nimbraFont(12, QFont::Medium));
  const QFontMetrics subtitle(nimbraFont(10));
  const int textHeight = title.height() + 2 + subtitle.height();
  const int width = kRowInset * 2 + kIconSide + 12 + std::max(title.horizontalAdvance(text()), subtitle.horizontalAdvance(subtitle_)) + 24;
  return {width, std::max(48, textHeight + 12)};
}

QSize SettingsLegalDocumentRow::minimumSizeHint() const { return {kRowInset * 2 + kIconSide + 60, sizeHint().height()}; }

void SettingsLegalDocumentRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto palette = NimbraPalette::current();
  if (isDown()) painter.fillRect(rect(), withOpacity(nimbraGreen(), 0.06));

  const QRectF icon(kRowInset, (height() - kIconSide) / 2.0, kIconSide, kIconSide);
  QPainterPath square;
  square.addRoundedRect(icon, 8, 8);
  painter.fillPath(square, withOpacity(nimbraGreen(), 0.11));
  paintNimbraSymbol(painter, icon, documentSymbol(document_), 16, nimbraDeepGreen());

  const QFont titleFont = nimbraFont(12, QFont::Medium);
  const QFont subtitleFont = nimbraFont(10);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics subtitleMetrics(subtitleFont);
  const double chevronWidth = 12;
  const double textLeft = icon.right() + 12;
  const double textWidth = std::max(0.0, width() - kRowInset - chevronWidth - 8 - textLeft);
  const double textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
  const double top = (height() - textHeight) / 2.0;

  painter.setFont(titleFont);
  painter.setPen(palette.primaryText());
  painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(text(), Qt::ElideRight, static_cast<int>(textWidth)));
  painter.setFont(subtitleFont);
  painter.setPen(palette.secondaryText());
  painter.drawText(QRectF(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   subtitleMetrics.elidedText(subtitle_, Qt::ElideRight, static_cast<int>(textWidth)));

  paintNimbraSymbol(painter, QRectF(width() - kRowInset - chevronWidth, 0, chevronWidth, height()), "chevron.right", 13,
                    palette.secondaryText());
  if (nimbraShowsFocusRing(this)) paintNimbraFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 7);
}

// --- Card ---

SettingsLegalDocumentsCard::SettingsLegalDocumentsCard(std::function<void(NimbraLegalDocument)> requestLegalDocument,
                                                       QWidget* parent)
    : SettingsGroupCard(qt::localized("协议与条款"), parent) {
  privacy_ = new SettingsLegalDocumentRow(NimbraLegalDocument::privacyPolicy, this);
  terms_ = new SettingsLegalDocumentRow(NimbraLegalDocument::termsOfService, this);
  for (auto* documentRow : {privacy_, terms_}) {
    connect(documentRow, &QAbstractButton::clicked, this,
            [requestLegalDocument, document = documentRow->document()] { requestLegalDocument(document); });
  }
  rows()->addWidget(privacy_);
  rows()->addWidget(new SettingsRowDivider(this));
  rows()->addWidget(terms_);
  rows()->addWidget(new SettingsRowDivider(this));

  auto* consent = new QWidget(this);
  consent->setFixedHeight(36);
  auto* consentRow = new QHBoxLayout(consent);
  consentRow->setContentsMargins(kRowInset, 0, kRowInset, 0);
  consentRow->setSpacing(8);
  consentRow->addWidget(new NimbraSymbolView("checkmark.shield", 13, nimbraFixedColor(nimbraDeepGreen()), consent));
  consentRow->addWidget(new NimbraLabel(qt::localized("已确认协议 v1 版本"), 11, QFont::Normal, &NimbraPalette::secondaryText, consent));
  consentRow->addStretch(1);
  badge_ = new SettingsConsentBadge(consent);
  badge_->setVisible(consentIsOnRecord());
  consentRow->addWidget(badge_);
  rows()->addWidget(consent);
}

SettingsLegalDocumentRow* SettingsLegalDocumentsCard::row(NimbraLegalDocument document) const {
  return document == NimbraLegalDocument::privacyPolicy ? privacy_ : terms_;
}

// The consent record belongs to the window shell, which links this page; only its key and
// version are taken from there, so this page stays free of the shell's library.
bool SettingsLegalDocumentsCard::consentIsOnRecord() {
  return UserDefaults::standard().stringValue(kLegalConsentAcceptedVersionKey) == std::string(kCurrentLegalVersion);
}

}  // namespace nimbra
