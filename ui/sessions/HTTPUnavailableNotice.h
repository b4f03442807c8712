#pragma once

#include "records/CaptureSession.h"
#include "ui/kit/NimbraCard.h"

namespace nimbra {

class NimbraButton;
class NimbraLabel;
class NimbraParagraph;
class NimbraSymbolView;

// The card the session detail shows when a session holds no HTTP transaction: a warning symbol
// with the reason as title, the explanation, and, when decrypted payloads were hidden before
// writing, the title in coral and a button that opens the settings page.
class HTTPUnavailableNotice : public NimbraCard {
  Q_OBJECT

 public:
  explicit HTTPUnavailableNotice(QWidget* parent);

  void refresh(const CaptureSession& session);

  NimbraLabel* titleLabel() const { return title_; }
  NimbraParagraph* messageParagraph() const { return message_; }
  NimbraButton* settingsButton() const { return settings_; }

 signals:
  void openSettingsClicked();

 private:
  NimbraSymbolView* symbol_;
  NimbraLabel* title_;
  NimbraParagraph* message_;
  NimbraButton* settings_;
};

}  // namespace nimbra
