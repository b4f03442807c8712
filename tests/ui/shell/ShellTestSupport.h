#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QColor>

#include "tests/support/app/AppModelTestEnvironment.h"
#include "ui/kit/NimbraConfirmationContent.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra::test {

// A confirmation's texts, fixed.
class TestConfirmation final : public NimbraConfirmationContent {
 public:
  explicit TestConfirmation(QString title, QColor tint = QColor(67, 122, 31)) : title_(std::move(title)), tint_(tint) {}
  QString title() const override { return title_; }
  QString message() const override { return QStringLiteral("Message of ") + title_; }
  QString confirmTitle() const override { return QStringLiteral("Confirm"); }
  QString cancelTitle() const override { return QStringLiteral("Cancel"); }
  QString footnote() const override { return QStringLiteral("Only after you confirm"); }
  QString eyebrow() const override { return QStringLiteral("Check"); }
  QColor tint() const override { return tint_; }

 private:
  QString title_;
  QColor tint_;
};

inline std::shared_ptr<const NimbraConfirmationContent> confirmation(QString title) {
  return std::make_shared<TestConfirmation>(std::move(title));
}

// An overlay of another folder (guide, legal document): Return continues, Esc cancels.
class TestOverlay final : public NimbraOverlay {
 public:
  TestOverlay(QWidget* parent, std::function<void()> onEscape, std::function<void()> onReturn)
      : NimbraOverlay(parent), onEscape_(std::move(onEscape)), onReturn_(std::move(onReturn)) {}
  bool hasDefaultAction() const override { return onReturn_ != nullptr; }
  void handleReturn() override {
    if (onReturn_) onReturn_();
  }
  void handleEscape() override {
    if (onEscape_) onEscape_();
  }

 private:
  std::function<void()> onEscape_;
  std::function<void()> onReturn_;
};

// A root view over a faked model, with pages that count their builds and the overlays of other
// folders stood in for by TestOverlay.
struct RootViewFixture {
  RootViewFixture();
  ~RootViewFixture();

  // Builds (and shows, at 1500 × 960) the root view; `consentOnRecord` false shows the consent.
  void make(bool consentOnRecord = true);

  AppModelTestEnvironment environment;
  std::array<int, 5> pageBuilds{};
  bool consentRecorded = false;
  NimbraPageTable pages;
  NimbraOverlayTable overlays;
  std::unique_ptr<NimbraRootView> root;
};

// Sends a key press to the widget that has the focus in the root view's window.
void pressKey(NimbraRootView& root, int key);

}  // namespace nimbra::test
