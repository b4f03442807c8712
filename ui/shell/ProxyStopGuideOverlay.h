#pragma once

#include "ui/shell/ProxyGuideParts.h"

namespace nimbra {

class NimbraAppModel;
class NimbraButton;
class NimbraParagraph;

// The guide shown when the user stops capture while both desktop proxies still point at the
// local proxy and the application may not turn them off itself: stopping now would leave the
// browser without a working proxy, so capture keeps running and the user turns the proxies off
// by hand. While it is shown it re-reads the desktop proxy once a second, and each row turns from
// coral "请关闭" to green "已关闭" as its proxy is turned off. It never closes by itself: the close
// button, "知道了" and Esc close it; "打开网络设置" and Return open the settings and leave it open.
class ProxyStopGuideOverlay : public ProxyGuideOverlay {
  Q_OBJECT

 public:
  static constexpr int kCardWidth = 560;
  static constexpr std::chrono::milliseconds kRecheckInterval{1000};

  ProxyStopGuideOverlay(NimbraAppModel& model, QWidget* parent);

  bool hasDefaultAction() const override { return true; }
  void handleReturn() override;
  void handleEscape() override;

  bool isRechecking() const { return rechecking_; }
  ProxyGuideRow* webProxyRow() const { return rows_[0]; }
  ProxyGuideRow* secureWebProxyRow() const { return rows_[1]; }
  ProxyGuideTag* stateTag(int row) const { return tags_[row]; }
  NimbraLabel* subtitle() const { return subtitle_; }
  QAbstractButton* closeButton() const { return close_; }
  NimbraButton* doneButton() const { return done_; }
  NimbraButton* openSettingsButton() const { return openSettings_; }

  void refresh() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void closeGuide();
  void openSettings();
  void scheduleRecheck();

  NimbraAppModel& model_;
  bool rechecking_ = false;
  // A new showing starts a new chain of re-checks; a tick of an older one ends its chain.
  std::uint64_t recheckGeneration_ = 0;
  NimbraLabel* status_;
  NimbraLabel* title_;
  NimbraLabel* subtitle_;
  QAbstractButton* close_;
  NimbraParagraph* explanation_;
  ProxyGuidePathLabel* path_;
  ProxyGuideRow* rows_[2];
  ProxyGuideTag* tags_[2];
  NimbraParagraph* note_;
  NimbraButton* done_;
  NimbraButton* openSettings_;
};

// The overlay table's entry.
NimbraOverlay* makeProxyStopGuide(NimbraAppModel& model, QWidget* parent);

}  // namespace nimbra
