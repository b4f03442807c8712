#pragma once

#include <string>

#include "platform/UserDefaults.h"

namespace nimbra {

// The words that tell the user of a settings file that could not be read, in the interface
// language: the same sentences in the window and on the command line, so that whoever started the
// program learns what became of the file and where its bytes are.
struct UnreadableSettingsFileNotice {
  // When the file was found unreadable.
  enum class Moment {
    // At the start: the run goes on from the default settings.
    atStart,
    // By a write during the run (a hand edit saved with a fault): the settings in effect were
    // written to a new file once the old bytes were kept.
    duringRun,
  };

  // The settings file's path, with the user's own folder as "~" so that it still fits a notice.
  static std::string displayedFilePath(const UserDefaults& defaults);
  // Why the file could not be read, as a clause of the notice: what is wrong with its bytes, or
  // which part of the way to it was refused (another user's folder, link or file; a disk not
  // mounted behind its link) and why.
  static std::string reason(const UserDefaults::UnreadableFile& unreadable, const std::filesystem::path& file);
  static std::string text(const UserDefaults::UnreadableFile& unreadable, const UserDefaults& defaults, Moment moment);
};

}  // namespace nimbra
