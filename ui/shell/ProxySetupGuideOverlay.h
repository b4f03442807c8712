#pragma once

#include "ui/shell/ProxyGuideParts.h"

namespace nimbra {

class NimbraAppModel;
class NimbraButton;
class NimbraParagraph;

// The guide shown while capture runs but the desktop's web and secure web proxies do not both
// point at the local proxy and the application is not going to set them itself. It names the
// desktop settings page, shows each proxy's live state (following the model's flags), copies
// both settings with the stored port, and opens the network settings. It closes only when the
// model's flag goes false: the close button, "稍后设置" and Esc dismiss it through the model (a
// held-back message follows); "打开网络设置" and Return close it and open the settings (the
// message stays held back). A click beside the card does nothing.
class ProxySetupGuideOverlay : public ProxyGuideOverlay {
  Q_OBJECT

 public:
  static constexpr int kCardWidth = 580;
  static constexpr std::chrono::milliseconds kCopiedLabelDuration{1800};

  ProxySetupGuideOverlay(NimbraAppModel& model, QWidget* parent);

  bool hasDefaultAction() const override { return true; }
  void handleReturn() override;
  void handleEscape() override;

  bool didCopyConfiguration() const { return didCopyConfiguration_; }
  ProxyGuideRow* webProxyRow() const { return rows_[0]; }
  ProxyGuideRow* secureWebProxyRow() const { return rows_[1]; }
  ProxyGuideTag* portTag(int row) const { return portTags_[row]; }
  QAbstractButton* closeButton() const { return close_; }
  NimbraButton* laterButton() const { return later_; }
  NimbraButton* copyButton() const { return copy_; }
  NimbraButton* openSettingsButton() const { return openSettings_; }
  ProxyGuidePathLabel* pathLabel() const { return path_; }
  NimbraParagraph* note() const { return note_; }

  void refresh() override;

 private:
  void dismissLater();
  void openSettings();
  void copyConfiguration();
  void setDidCopyConfiguration(bool copied);

  NimbraAppModel& model_;
  bool didCopyConfiguration_ = false;
  NimbraLabel* status_;
  NimbraLabel* title_;
  NimbraParagraph* subtitle_;
  QAbstractButton* close_;
  ProxyGuidePathLabel* path_;
  ProxyGuideRow* rows_[2];
  NimbraLabel* addresses_[2];
  ProxyGuideTag* portTags_[2];
  NimbraParagraph* note_;
  NimbraButton* later_;
  NimbraButton* copy_;
  NimbraButton* openSettings_;
};

// The overlay table's entry.
NimbraOverlay* makeProxySetupGuide(NimbraAppModel& model, QWidget* parent);

}  // namespace nimbra
