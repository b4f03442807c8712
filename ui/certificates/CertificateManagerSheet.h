#pragma once

#include <QWidget>

class QProgressBar;

namespace nimbra {

class CertificateView;
class NimbraAppModel;
class NimbraButton;
class NimbraCircleButton;
class NimbraLabel;
class NimbraParagraph;
class NimbraSymbolView;
class SymbolTile;

// The certificate and private-key manager: where the root's files, its key in the Secret
// Service and its place in the desktop's trust stores stand, the trust state in one sentence,
// and every maintenance action. Each action closes the sheet first, then asks for its
// confirmation; the sheet redraws in place whenever the model changes.
class CertificateManagerSheet : public QWidget {
  Q_OBJECT

 public:
  CertificateManagerSheet(CertificateView& page, NimbraAppModel& model, QWidget* parent);

  struct CardView {
    QString value;
    bool condition = false;
  };
  // "安装文件", "共享私钥", "系统证书", "信任设置" in that order.
  CardView card(int index) const;
  QString subtitle() const;
  QColor subtitleColor() const;
  QString detail() const;
  QString systemRootText() const;
  bool isShowingProgress() const;

  NimbraCircleButton* closeButton() const { return close_; }
  NimbraButton* checkButton() const { return check_; }
  NimbraButton* keychainButton() const { return keychain_; }
  NimbraButton* installButton() const { return install_; }
  NimbraButton* trustStoreButton() const { return trustStores_; }
  NimbraButton* deleteButton() const { return delete_; }

 private:
  void refresh();

  NimbraAppModel& model_;
  NimbraLabel* title_ = nullptr;
  NimbraLabel* subtitle_ = nullptr;
  QProgressBar* progress_ = nullptr;
  NimbraCircleButton* close_ = nullptr;
  struct Card {
    SymbolTile* tile = nullptr;
    NimbraLabel* title = nullptr;
    NimbraLabel* value = nullptr;
    NimbraSymbolView* state = nullptr;
    bool condition = false;
  };
  Card cards_[4];
  NimbraParagraph* detail_ = nullptr;
  NimbraButton* check_ = nullptr;
  NimbraButton* keychain_ = nullptr;
  NimbraButton* install_ = nullptr;
  NimbraLabel* systemRoot_ = nullptr;
  NimbraButton* trustStores_ = nullptr;
  NimbraLabel* deletion_ = nullptr;
  NimbraButton* delete_ = nullptr;
};

}  // namespace nimbra
