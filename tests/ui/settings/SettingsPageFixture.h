#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QComboBox>
#include <QCoreApplication>

#include "app/NimbraUpdater.h"
#include "platform/UserDefaults.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/ui/settings/FakeSettingsPageHost.h"
#include "ui/settings/SettingsView.h"

namespace nimbra::test {

// A settings page over the real model and the real settings store (in the test's private
// folders), with the window's overlay host faked and an updater that is not configured unless a
// test brings its own.
struct SettingsPageFixture {
  SettingsPageFixture() : updater(std::make_unique<NimbraUpdater>(unconfiguredUpdater())) {}

  static NimbraUpdater::Environment unconfiguredUpdater() {
    NimbraUpdater::Environment environment;
    environment.isDirectDownloadEdition = [] { return false; };
    return environment;
  }

  // Builds the page (again), on `category`, at the page size of the smallest window.
  SettingsView& open(SettingsCategory category) {
    view = std::make_unique<SettingsView>(NimbraPageContext{*model, host, *environment.scheduler}, *updater,
                                          [] { return true; }, nullptr);
    view->resize(960, 722);
    view->show();
    view->selectCategory(category);
    return *view;
  }

  template <class Section>
  Section& section() {
    auto* shown = qobject_cast<Section*>(view->section());
    if (!shown) throw std::logic_error("another section is shown");
    return *shown;
  }

  // What the store holds under `key` (none when nothing is stored).
  static std::optional<DefaultsValue> stored(std::string_view key) { return UserDefaults::standard().value(key); }

  AppModelTestEnvironment environment;
  std::unique_ptr<NimbraAppModel> model = environment.makeModel();
  FakeSettingsPageHost host;
  std::unique_ptr<NimbraUpdater> updater;
  std::unique_ptr<SettingsView> view;
};

// What a user's choice in a pop-up does: the item becomes current and `activated` reports it.
inline void choose(QComboBox* picker, int index) {
  picker->setCurrentIndex(index);
  emit picker->activated(index);
}

}  // namespace nimbra::test
