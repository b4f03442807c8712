#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/Clipboard.h"
#include "app/DesktopLauncher.h"
#include "app/SaveLocationPicker.h"

namespace nimbra::test {

// The window's save dialog: remembers each request until the test chooses or cancels.
class FakeSaveLocationPicker final : public SaveLocationPicker {
 public:
  void chooseSaveLocation(const QString& suggestedFileName, Completion completion) override {
    suggestedNames.push_back(suggestedFileName);
    pending.push_back(std::move(completion));
  }
  void choose(std::filesystem::path destination) { take()(std::move(destination)); }
  void cancel() { take()(std::nullopt); }

  std::vector<QString> suggestedNames;
  std::vector<Completion> pending;

 private:
  Completion take() {
    auto completion = std::move(pending.front());
    pending.erase(pending.begin());
    return completion;
  }
};

class FakeClipboard final : public Clipboard {
 public:
  void setPlainText(const QString& value) override {
    text = value;
    ++writes;
  }
  QString text;
  int writes = 0;
};

// Programs are "installed" when the test says so; starting one only records it.
class FakeDesktopLauncher final : public DesktopLauncher {
 public:
  bool isInstalled(const QString& program) const override { return installed.count(program) > 0; }
  bool startDetached(const QString& program, const QStringList& arguments) override {
    if (!isInstalled(program)) return false;
    started.emplace_back(program, arguments);
    return true;
  }
  std::set<QString> installed;
  std::vector<std::pair<QString, QStringList>> started;
};

}  // namespace nimbra::test
