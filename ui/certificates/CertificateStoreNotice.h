#pragma once

#include <vector>

#include <QWidget>

#include "ui/kit/NimbraPageContext.h"

class QGridLayout;

namespace nimbra {

class NimbraButton;
class NimbraCircleButton;
class NimbraLabel;
class NimbraSymbolView;

// The result of the last certificate installation or removal on the certificates page: one row
// per trust store (the user database, each Firefox profile, the system store) saying what was
// done there, and, when the system store was left unchanged, the commands an administrator can
// type instead, selectable and with a copy button. Hidden while the model holds no report;
// closing it dismisses the report. The page has a new report's title spoken as it appears; the
// commands are read as themselves.
class CertificateStoreNotice : public QWidget {
  Q_OBJECT

 public:
  CertificateStoreNotice(const NimbraPageContext& context, QWidget* parent);

  // For tests and pictures.
  QString title() const;
  // "store：outcome", one entry a row.
  QStringList rows() const;
  QString commandsText() const;
  NimbraButton* copyButton() const { return copy_; }
  NimbraCircleButton* closeButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void orderTabStops();
  void setCopied(bool copied);

  NimbraPageContext context_;
  NimbraSymbolView* emblem_ = nullptr;
  NimbraLabel* title_ = nullptr;
  QGridLayout* rowsLayout_ = nullptr;
  struct Row {
    NimbraSymbolView* symbol;
    NimbraLabel* store;
    NimbraLabel* outcome;
  };
  std::vector<Row> rows_;
  QWidget* commandsBox_ = nullptr;
  NimbraLabel* commandsIntroduction_ = nullptr;
  NimbraLabel* commands_ = nullptr;
  NimbraButton* copy_ = nullptr;
  NimbraCircleButton* close_ = nullptr;
  bool copied_ = false;
};

}  // namespace nimbra
