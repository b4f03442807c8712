#include "tests/support/app/AppModelTestEnvironment.h"

#include <fstream>

#include "engine/PathRefusalText.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/StandardSettings.h"

namespace nimbra::test {

AppModelTestEnvironment::AppModelTestEnvironment() : statisticsFile(statisticsFolder.path() / "statistics.json") {
  resetStandardSettings();
  tunnel->folder = dataFolder.path();
}

AppModelTestEnvironment::~AppModelTestEnvironment() { resetStandardSettings(); }

void AppModelTestEnvironment::resetStandardSettings() { testing::resetStandardSettings(); }

UnwritableStandardSettings::UnwritableStandardSettings() {
  auto& defaults = UserDefaults::standard();
  defaults.flush();
  const auto folder = defaults.filePath().parent_path();
  std::filesystem::remove(defaults.filePath());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
}

std::string UnwritableStandardSettings::reason() const {
  return localizedFormat("“%@”不是文件夹", PathRefusalText::displayedPath(UserDefaults::standard().filePath().parent_path()));
}

UnwritableStandardSettings::~UnwritableStandardSettings() {
  const auto folder = UserDefaults::standard().filePath().parent_path();
  std::error_code ignored;
  std::filesystem::remove(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
}

NimbraAppModel::Dependencies AppModelTestEnvironment::dependencies() {
  NimbraAppModel::Dependencies result;
  result.mainThread = mainThread;
  result.scheduler = scheduler;
  result.tunnel = tunnel;
  result.reader = reader;
  result.certificates = certificates;
  result.saveLocationPicker = saveLocationPicker;
  result.clipboard = clipboard;
  result.launcher = launcher;
  result.statisticsFile = statisticsFile;
  return result;
}

std::unique_ptr<NimbraAppModel> AppModelTestEnvironment::makeModel() {
  return std::make_unique<NimbraAppModel>(dependencies());
}

}  // namespace nimbra::test
