#pragma once

#include <QAbstractButton>

namespace nimbra {

class NimbraLabel;
class NimbraSymbolView;

// The HTTPS decryption card of the dashboard: whether the decryption switch is on (an open or a
// closed lock, a title and a line of detail) and a chevron. A click anywhere on it leads to the
// certificates page; it is announced as a button named by its title and detail.
class DecryptionStatusCard : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kHeight = 132;

  explicit DecryptionStatusCard(QWidget* parent);

  // Reads the texts again for the switch's state in the current interface language.
  void setDecryptionEnabled(bool enabled);
  bool isDecryptionEnabled() const { return enabled_; }
  std::string symbol() const;
  QString title() const;
  QString detail() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool enabled_ = false;
  NimbraSymbolView* icon_;
  NimbraLabel* title_;
  NimbraLabel* detail_;
};

}  // namespace nimbra
