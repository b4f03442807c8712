// Pictures of the certificates page for looking at, not a check: with NIMBRA_SHOTS_DIR set,
// renders the page, the add editor, the help sheet and the manager in light and dark,
// all four interface languages, at the page size of the smallest window and of a large one.
//
//   NIMBRA_SHOTS_DIR=/work/shots/certpage build/tests/ui/certificates/certificates_page_tests
//       --gtest_filter='CertificatesPageScreenshots.*'
#include <gtest/gtest.h>

#include <filesystem>

#include <QLineEdit>
#include <QTest>

#include "app/NimbraAppModel.h"
#include "localization/Localization.h"
#include "tests/support/CaptureLineBuilder.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/ui/certificates/RecordingPageHost.h"
#include "ui/certificates/CertificateView.h"
#include "ui/certificates/ScopeSection.h"
#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

void settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(15);
  }
}

TEST(CertificatesPageScreenshots, RendersThePageAndItsSheetsInEachSchemeLanguageAndSize) {
  const char* directory = std::getenv("NIMBRA_SHOTS_DIR");
  if (!directory) GTEST_SKIP() << "set NIMBRA_SHOTS_DIR to render the pictures";
  const std::filesystem::path folder = directory;
  std::filesystem::create_directories(folder);

  const QSize sizes[] = {{960, 722}, {1660, 1142}};
  NimbraAppearance::instance().install();
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    NimbraAppearance::instance().setPreference(scheme);
    for (const std::string language : {"zh-Hans", "en", "ja", "ko"}) {
      for (const QSize size : sizes) {
        test::AppModelTestEnvironment environment;
        setInterfaceLanguage(language);
        NimbraAppearance::instance().applyInterfaceLanguage();
        auto model = environment.makeModel();
        model->start();
        environment.pump();
        model->setMitmAllowlist({"api.example.com", "*.staging.example.com", "10.0.0.0/8", "192.168.1.20/32",
                                 "2001:db8::/32"});
        model->setMitmBypassList({"bank.example.com"});
        testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.cer", "DER bytes");
        testing::replaceFile(environment.dataFolder / "Nimbra-Root-CA.mobileconfig", "profile");
        test::RecordingPageHost host;
        const std::string name = std::string(scheme == NimbraAppearance::Preference::dark ? "dark" : "light") + "-" +
                                 language + "-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        auto shoot = [&](QWidget& widget, const std::string& state) {
          settle();
          ASSERT_TRUE(widget.grab().save(QString::fromStdString((folder / (name + "-" + state + ".png")).string())));
        };

        CertificateView view(NimbraPageContext{*model, host, *environment.scheduler}, nullptr);
        view.resize(size);
        view.show();
        settle();
        environment.certificates->evaluations.back().completion({CertificateTrustState::installedNotTrusted(), true});
        shoot(view, "page");

        view.scopeSection()->setAddingScopeValue(true);
        view.scopeSection()->editor()->field()->setText("10.0.0.1:8080");
        view.scopeSection()->setNewScopeValue("10.0.0.1:8080");
        shoot(*view.scopeSection()->editor(), "editor-valid");
        view.scopeSection()->setNewScopeValue("1.02.3.4");
        shoot(*view.scopeSection()->editor(), "editor-invalid");
        view.scopeSection()->setAddingScopeValue(false);

        view.scopeSection()->selectScopeMode(ScopeMode::bypass);
        model->toggleCapture();
        environment.pump();
        shoot(view, "bypass-capturing");

        view.setShowingManager(true);
        shoot(view, "manager-capturing");
        view.setShowingManager(false);
        model->toggleCapture();
        environment.tunnel->finishStop();
        environment.pump();

        model->checkCertificateTrust();
        view.setShowingManager(true);
        shoot(view, "manager-checking");
        environment.certificates->evaluations.back().completion({CertificateTrustState::trusted(), true});
        shoot(view, "manager-trusted");
        view.setShowingManager(false);

        view.setShowingHelp(true);
        shoot(view, "help");
        view.setShowingHelp(false);
      }
    }
  }
  setInterfaceLanguage("zh-Hans");
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::light);
}

}  // namespace
}  // namespace nimbra
