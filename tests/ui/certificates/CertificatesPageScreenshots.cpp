// Pictures of the certificates page for looking at, not a check: with NIMBRA_SHOTS_DIR set,
// renders the page, the add editor, the help sheet and the manager in light and dark,
// all four interface languages, at the page size of the smallest window and of a large one.
//
//   NIMBRA_SHOTS_DIR=/work/shots/certpage build/tests/ui/certificates/certificates_page_tests
//       --gtest_filter='CertificatesPageScreenshots.*'
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "app/NimbraAppModel.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/PageScreenshots.h"
#include "tests/ui/certificates/RecordingPageHost.h"
#include "tests/ui/certificates/StoreReportSamples.h"
#include "ui/certificates/CertificateStoreNotice.h"
#include "ui/certificates/CertificateView.h"
#include "ui/certificates/ScopeSection.h"

namespace nimbra {
namespace {

TEST(CertificatesPageScreenshots, RendersThePageAndItsSheetsInEachSchemeLanguageAndSize) {
  const auto render = [](const test::ScreenshotScene& scene, test::AppModelTestEnvironment& environment) {
    auto model = environment.makeModel();
    model->start();
    environment.pump();
    model->setMitmAllowlist({"api.example.com", "*.staging.example.com", "10.0.0.0/8", "192.168.1.20/32",
                             "2001:db8::/32"});
    model->setMitmBypassList({"bank.example.com"});
    testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.cer", "DER bytes");
    testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.mobileconfig", "profile");
    test::RecordingPageHost host;

    CertificateView view(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
    view.resize(scene.size);
    view.show();
    test::settleForScreenshot();
    environment.certificates->evaluations.back().completion({CertificateTrustState::installedNotTrusted(), true});
    ASSERT_TRUE(scene.shoot(view, "page"));

    // An installation whose password dialog was closed: the user's stores trusted, the system
    // store's commands to copy.
    auto report = test::dismissedInstallation("/home/user/.local/share/nimbra-zorve");
    model->installCertificate();
    environment.certificates->installs.back().completion({std::nullopt, report});
    ASSERT_TRUE(scene.shoot(view, "store-notice-dismissed"));
    // The keyboard on a line and on the commands, which the keys select.
    view.setAttribute(Qt::WA_KeyboardFocusChange);
    QApplication::setActiveWindow(&view);
    const QString commands = report.systemStoreCommands.join(u'\n');
    for (QLabel* label : view.storeNotice()->findChildren<QLabel*>()) {
      if (label->text() == commands) {
        label->setFocus(Qt::TabFocusReason);
        label->setSelection(0, 12);
        ASSERT_TRUE(scene.shoot(view, "store-notice-commands-focused"));
      } else if (label->text().contains(QStringLiteral("~/.pki"))) {
        label->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(scene.shoot(view, "store-notice-line-focused"));
      }
    }
    view.setFocus();
    report.changes = {report.changes.front(), report.changes.back()};
    report.changes.back().outcome = trust::TrustStoreChange::Outcome::changed;
    report.systemStoreCommands.clear();
    model->installCertificate();
    environment.certificates->installs.back().completion({std::nullopt, report});
    ASSERT_TRUE(scene.shoot(view, "store-notice-complete"));
    // The home inside a folder others may write: each store left alone says where and why.
    model->installCertificate();
    environment.certificates->installs.back().completion(
        {std::nullopt, test::refusedBelowASharedFolder("/srv/shared/user/.local/share/nimbra-zorve")});
    ASSERT_TRUE(scene.shoot(view, "store-notice-refused"));
    model->dismissCertificateStoreReport();

    view.scopeSection()->setAddingScopeValue(true);
    view.scopeSection()->editor()->field()->setText("10.0.0.1:8080");
    view.scopeSection()->setNewScopeValue("10.0.0.1:8080");
    ASSERT_TRUE(scene.shoot(*view.scopeSection()->editor(), "editor-valid"));
    view.scopeSection()->setNewScopeValue("1.02.3.4");
    ASSERT_TRUE(scene.shoot(*view.scopeSection()->editor(), "editor-invalid"));
    // A host a URL parser would read as another address is judged as typed.
    view.scopeSection()->setNewScopeValue("010.0.0.1:80");
    ASSERT_TRUE(scene.shoot(*view.scopeSection()->editor(), "editor-host-as-typed"));
    view.scopeSection()->setAddingScopeValue(false);

    view.scopeSection()->selectScopeMode(ScopeMode::bypass);
    model->toggleCapture();
    environment.pump();
    ASSERT_TRUE(scene.shoot(view, "bypass-capturing"));

    view.setShowingManager(true);
    ASSERT_TRUE(scene.shoot(view, "manager-capturing"));
    view.setShowingManager(false);
    model->toggleCapture();
    environment.tunnel->finishStop();
    environment.pump();

    model->checkCertificateTrust();
    view.setShowingManager(true);
    ASSERT_TRUE(scene.shoot(view, "manager-checking"));
    environment.certificates->evaluations.back().completion({CertificateTrustState::trusted(), true});
    ASSERT_TRUE(scene.shoot(view, "manager-trusted"));
    view.setShowingManager(false);
    // The installation reached the browsers' databases only: the steps and the caption say so.
    model->checkCertificateTrust();
    environment.certificates->evaluations.back().completion(
        {CertificateTrustState::trusted(CertificateTrustState::TrustedBy::browsers), true});
    ASSERT_TRUE(scene.shoot(view, "trusted-by-browsers"));

    view.setShowingHelp(true);
    ASSERT_TRUE(scene.shoot(view, "help"));
    view.setShowingHelp(false);
  };
  if (!test::forEachScreenshotScene(test::kPageScreenshotSizes, render))
    GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to render the pictures";
}

}  // namespace
}  // namespace nimbra
