#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"

namespace nimbra {
namespace {

TEST(NotificationCenter, DeliversByNameUntilTheRegistrationEnds) {
  NotificationCenter center;
  int languageChanges = 0, others = 0;
  {
    auto language = center.addObserver("Nimbra.interfaceLanguageDidChange", [&] { ++languageChanges; });
    auto other = center.addObserver("other", [&] { ++others; });
    center.post("Nimbra.interfaceLanguageDidChange");
    EXPECT_EQ(languageChanges, 1);
    EXPECT_EQ(others, 0);
  }
  center.post("Nimbra.interfaceLanguageDidChange");
  EXPECT_EQ(languageChanges, 1);
}

TEST(NotificationCenter, AnObserverMayRemoveItselfWhileBeingNotified) {
  NotificationCenter center;
  NotificationCenter::Registration registration;
  int calls = 0;
  registration = center.addObserver("n", [&] {
    ++calls;
    registration.reset();
  });
  center.post("n");
  center.post("n");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace nimbra
