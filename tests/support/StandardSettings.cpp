#include "tests/support/StandardSettings.h"

#include <filesystem>

#include "platform/UserDefaults.h"

namespace nimbra::testing {

void resetStandardSettings() {
  auto& defaults = UserDefaults::standard();
  defaults.setBeforeReplaceHookForTesting({});
  // A write still pending from the last test must not bring its values back afterwards.
  defaults.flush();
  std::error_code ignored;
  std::filesystem::remove(defaults.filePath(), ignored);
  defaults.reload();
}

}  // namespace nimbra::testing
