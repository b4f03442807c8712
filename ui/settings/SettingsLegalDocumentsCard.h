#pragma once

#include <functional>

#include <QAbstractButton>

#include "ui/kit/NimbraLegalDocument.h"
#include "ui/settings/SettingsRows.h"

namespace nimbra {

// One legal document row: icon, title and subtitle, chevron. The whole row is the button.
class SettingsLegalDocumentRow : public QAbstractButton {
  Q_OBJECT

 public:
  SettingsLegalDocumentRow(NimbraLegalDocument document, QWidget* parent);

  NimbraLegalDocument document() const { return document_; }
  QString subtitle() const { return subtitle_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraLegalDocument document_;
  QString subtitle_;
};

// The "协议与条款" card of the privacy section: the privacy policy and the terms of service,
// each opened through the window, and the state of the user's consent to the current version.
class SettingsLegalDocumentsCard : public SettingsGroupCard {
  Q_OBJECT

 public:
  SettingsLegalDocumentsCard(std::function<void(NimbraLegalDocument)> requestLegalDocument, QWidget* parent);

  SettingsLegalDocumentRow* row(NimbraLegalDocument document) const;
  // The "已同意" badge, shown only with the current version on record.
  QWidget* consentBadge() const { return badge_; }

 private:
  // Whether the current version of the agreement is on record; read from the store each time.
  static bool consentIsOnRecord();

  SettingsLegalDocumentRow* privacy_;
  SettingsLegalDocumentRow* terms_;
  QWidget* badge_;
};

}  // namespace nimbra
