#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>

namespace nimbra {

// Asks the user where to save a file, without blocking: the window implements it with a save
// dialog opened non-modally (folders may be created, no file type imposed). The completion runs
// once on the main thread, with no path when the user cancelled.
class SaveLocationPicker {
 public:
  using Completion = std::function<void(std::optional<std::filesystem::path>)>;

  virtual ~SaveLocationPicker() = default;
  virtual void chooseSaveLocation(const QString& suggestedFileName, Completion completion) = 0;
};

}  // namespace nimbra
