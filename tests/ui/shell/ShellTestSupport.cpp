#include "tests/ui/shell/ShellTestSupport.h"

#include <QApplication>
#include <QTest>

#include "ui/kit/NimbraAppearance.h"

namespace nimbra::test {

RootViewFixture::RootViewFixture() {
  NimbraAppearance::instance().setReduceMotion(false);
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system);
  for (NimbraSection section : kAllNimbraSections) {
    pages[section] = [this, section](const NimbraPageContext&, QWidget* parent) {
      ++pageBuilds[static_cast<std::size_t>(section)];
      return new QWidget(parent);
    };
  }
  overlays.rulesImportGuide = [](QWidget* parent, std::function<void()> onCancel, std::function<void()> onContinue) {
    return new TestOverlay(parent, std::move(onCancel), std::move(onContinue));
  };
  overlays.legalOverlay = [](QWidget* parent, NimbraLegalDocument, bool requiresConsent, std::function<void()> onDismiss,
                             std::function<void()> onAccept) {
    return new TestOverlay(parent, std::move(onDismiss), requiresConsent ? std::move(onAccept) : std::move(onDismiss));
  };
  overlays.recordLegalConsent = [this](NimbraAppModel&) { consentRecorded = true; };
}

RootViewFixture::~RootViewFixture() {
  root.reset();
  NimbraAppearance::instance().setReduceMotion(false);
}

void RootViewFixture::make(bool consentOnRecord) {
  overlays.hasAcceptedCurrentLegalVersion = [this, consentOnRecord] { return consentOnRecord || consentRecorded; };
  root = std::make_unique<NimbraRootView>(environment.dependencies(), nullptr, pages, overlays);
  root->resize(1500, 960);
  root->show();
  QCoreApplication::processEvents();
}

void pressKey(NimbraRootView& root, int key) {
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window() != root.window()) target = &root;
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

}  // namespace nimbra::test
