#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QTest>

#include "app/NimbraUpdater.h"
#include "localization/Localization.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "tests/ui/settings/FakeSettingsPageHost.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraTabOrder.h"
#include "ui/settings/AppearanceSettingsSection.h"
#include "ui/settings/FilesSettingsSection.h"
#include "ui/settings/GeneralSettingsSection.h"
#include "ui/settings/PrivacySettingsSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdatesSettingsSection.h"

namespace nimbra {
namespace {

std::vector<SettingsCategory> shownCategories(const SettingsView& view) {
  std::vector<SettingsCategory> shown;
  for (auto* button : view.categoryButtons()) shown.push_back(button->category());
  return shown;
}

// An updater that never configures (what every edition shows before its build settings exist).
NimbraUpdater::Environment unconfiguredUpdaterEnvironment() {
  NimbraUpdater::Environment environment;
  environment.isDirectDownloadEdition = [] { return false; };
  return environment;
}

class SettingsViewTest : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsView> makeView(std::function<bool()> edition) {
    auto view = std::make_unique<SettingsView>(NimbraPageContext{*model, host, *environment.scheduler}, updater,
                                               std::move(edition), nullptr);
    view->resize(960, 722);
    view->show();
    return view;
  }

  test::AppModelTestEnvironment environment;
  std::unique_ptr<NimbraAppModel> model = environment.makeModel();
  test::FakeSettingsPageHost host;
  NimbraUpdater updater{unconfiguredUpdaterEnvironment()};
};

TEST(SettingsCategories, NamesSymbolsAndTheEditionsList) {
  using C = SettingsCategory;
  EXPECT_EQ(availableSettingsCategories(true), (std::vector<C>{C::general, C::files, C::appearance, C::privacy, C::updates}));
  EXPECT_EQ(availableSettingsCategories(false), (std::vector<C>{C::general, C::files, C::appearance, C::privacy}));
  for (const auto category : kAllSettingsCategories) {
    EXPECT_EQ(settingsCategoryFromString(to_string(category)), category);
    EXPECT_FALSE(settingsCategorySymbol(category).empty());
  }
  EXPECT_EQ(to_string(C::appearance), "外观与语言");
  EXPECT_EQ(settingsCategoryFromString("general"), std::nullopt);
  EXPECT_EQ(settingsCategoryFromString(""), std::nullopt);
}

TEST_F(SettingsViewTest, TheSidebarOffersUpdatesOnlyInTheDirectDownloadEdition) {
  using C = SettingsCategory;
  EXPECT_EQ(shownCategories(*makeView([] { return true; })),
            (std::vector<C>{C::general, C::files, C::appearance, C::privacy, C::updates}));
  EXPECT_EQ(shownCategories(*makeView([] { return false; })), (std::vector<C>{C::general, C::files, C::appearance, C::privacy}));

  // The window's own edition test: the sandbox marker alone (even empty) makes the store edition.
  ::unsetenv("APP_SANDBOX_CONTAINER_ID");
  ::unsetenv("FLATPAK_ID");
  EXPECT_EQ(shownCategories(*makeView(&NimbraUpdater::isDirectDownloadEdition)).size(), 5u);
  ::setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
  EXPECT_EQ(shownCategories(*makeView(&NimbraUpdater::isDirectDownloadEdition)).size(), 4u);
  ::unsetenv("APP_SANDBOX_CONTAINER_ID");
}

TEST_F(SettingsViewTest, ClickingACategorySwapsTheSectionAndMovesTheSelection) {
  auto view = makeView([] { return true; });
  EXPECT_EQ(view->category(), SettingsCategory::general);
  EXPECT_NE(qobject_cast<GeneralSettingsSection*>(view->section()), nullptr);

  // Clicking the selected row keeps the very same section.
  QPointer<QWidget> general = view->section();
  QTest::mouseClick(view->categoryButton(SettingsCategory::general), Qt::LeftButton);
  EXPECT_EQ(view->section(), general.data());

  const std::vector<std::pair<SettingsCategory, const QMetaObject*>> cases = {
      {SettingsCategory::files, &FilesSettingsSection::staticMetaObject},
      {SettingsCategory::appearance, &AppearanceSettingsSection::staticMetaObject},
      {SettingsCategory::privacy, &PrivacySettingsSection::staticMetaObject},
      {SettingsCategory::updates, &UpdatesSettingsSection::staticMetaObject},
      {SettingsCategory::general, &GeneralSettingsSection::staticMetaObject},
  };
  for (const auto& [category, type] : cases) {
    QTest::mouseClick(view->categoryButton(category), Qt::LeftButton, {}, QPoint(120, 25));
    EXPECT_EQ(view->category(), category);
    ASSERT_NE(view->section(), nullptr);
    EXPECT_EQ(view->section()->metaObject(), type) << to_string(category);
    for (auto* button : view->categoryButtons()) {
      EXPECT_EQ(button->isChecked(), button->category() == category);
      // Read as the tabs of the categories, the shown one selected.
      QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(button);
      EXPECT_EQ(tab->role(), QAccessible::PageTab);
      EXPECT_EQ(tab->parent()->role(), QAccessible::PageTabList);
      EXPECT_EQ(tab->state().selected, button->category() == category) << to_string(button->category());
    }
  }
}

// A section replaced by another tells a screen reader nothing on its way out: each event about it
// would be read once it is deleted, of an object no longer there.
TEST_F(SettingsViewTest, ASectionReplacedTellsNothingOfItselfOnItsWayOut) {
  auto view = makeView([] { return true; });
  QCoreApplication::processEvents();
  test::AccessibilityEventRecorder recorder;
  for (const auto category : {SettingsCategory::files, SettingsCategory::appearance, SettingsCategory::privacy,
                              SettingsCategory::updates, SettingsCategory::general}) {
    QPointer<QWidget> old = view->section();
    recorder.clear();
    QTest::mouseClick(view->categoryButton(category), Qt::LeftButton, {}, QPoint(120, 25));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << to_string(category);
    EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "") << to_string(category);
  }
}

// Tab follows reading order: the categories top to bottom, then the scrolling part beside them
// and the shown category's controls, however often either was built anew.
TEST_F(SettingsViewTest, TabMeetsTheCategoriesBeforeTheSectionBesideThem) {
  auto view = makeView([] { return true; });
  auto expectReadingOrder = [&](const std::string& when) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::vector<QWidget*> stops = nimbraTabStopsOf(view.get());
    const auto& buttons = view->categoryButtons();
    ASSERT_GT(stops.size(), buttons.size() + 1) << when;
    for (std::size_t i = 0; i < buttons.size(); ++i)
      EXPECT_EQ(stops[i], buttons[i]) << when << ": stop " << i << " is " << test::describeWidget(stops[i]).toStdString();
    EXPECT_EQ(stops[buttons.size()], view->scrollArea()) << when;
    for (std::size_t i = buttons.size() + 1; i < stops.size(); ++i)
      EXPECT_TRUE(view->section()->isAncestorOf(stops[i])) << when << ": " << test::describeWidget(stops[i]).toStdString();
  };
  expectReadingOrder("as built");
  view->selectCategory(SettingsCategory::appearance);
  expectReadingOrder("after a category switch");
  model->setInterfaceLanguage(AppInterfaceLanguage::english);
  model->applySettings();
  ASSERT_EQ(view->categoryButton(SettingsCategory::general)->text(), QStringLiteral("General"));
  expectReadingOrder("after a language switch");
  model->setInterfaceLanguage(AppInterfaceLanguage::simplifiedChinese);
  model->applySettings();
}

TEST_F(SettingsViewTest, TheSelectedRowIsDeepGreenOnTheWashOfEachScheme) {
  auto view = makeView([] { return true; });
  auto* selected = view->categoryButton(SettingsCategory::general);
  auto* other = view->categoryButton(SettingsCategory::files);
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::light);
  EXPECT_EQ(selected->foregroundColor(), nimbraDeepGreen());
  EXPECT_EQ(selected->backgroundColor(), srgb(0.946, 0.956, 0.902));
  EXPECT_EQ(other->backgroundColor().alpha(), 0);
  EXPECT_EQ(other->foregroundColor(), NimbraPalette(NimbraColorScheme::light).primaryText());
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::dark);
  EXPECT_EQ(selected->foregroundColor(), nimbraDeepGreen());
  EXPECT_EQ(selected->backgroundColor(), withOpacity(nimbraGreen(), 0.18));
  EXPECT_EQ(other->foregroundColor(), NimbraPalette(NimbraColorScheme::dark).primaryText());
  NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system);
}

// Every control a user can act on in any category is announced with a name (the painted rows
// and switches carry no visible text of their own for a screen reader to fall back on).
TEST_F(SettingsViewTest, EveryControlOfEveryCategoryHasAnAccessibleName) {
  auto view = makeView([] { return true; });
  for (const auto category : kAllSettingsCategories) {
    view->selectCategory(category);
    QWidget* section = view->section();
    ASSERT_NE(section, nullptr);
    std::vector<QWidget*> controls;
    for (auto* button : section->findChildren<QAbstractButton*>()) controls.push_back(button);
    for (auto* picker : section->findChildren<QComboBox*>()) controls.push_back(picker);
    EXPECT_FALSE(controls.empty()) << to_string(category);
    for (auto* control : controls) {
      auto* accessible = QAccessible::queryAccessibleInterface(control);
      ASSERT_NE(accessible, nullptr);
      EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
          << to_string(category) << ": " << control->metaObject()->className();
    }
  }
  for (auto* button : view->categoryButtons()) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), button->text());
  }
}

// The whole page in the page area of the smallest window, each category in each language:
// every control is named (the walk finds what a list of control types would miss) and no text
// is cut.
TEST_F(SettingsViewTest, EveryCategoryFitsTheSmallestWindowInEveryLanguage) {
  for (const auto language : kInterfaceLanguageCodes) {
    setInterfaceLanguage(language);
    auto view = makeView([] { return true; });
    for (const auto category : kAllSettingsCategories) {
      view->selectCategory(category);
      QCoreApplication::processEvents();
      const std::string where = std::string(language) + " " + std::string(to_string(category));
      EXPECT_EQ(test::unnamedControls(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::cutTexts(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::unreadableTexts(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::strayWheelChanges(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::pickersWithoutReadableChoice(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::labelsHidingTheirText(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::itemsWithoutSelection(view.get()).join(u'\n').toStdString(), "") << where;
      EXPECT_EQ(test::bypassingToggles(view.get()).join(u'\n').toStdString(), "") << where;
    }
  }
  setInterfaceLanguage("zh-Hans");
}

}  // namespace
}  // namespace nimbra
