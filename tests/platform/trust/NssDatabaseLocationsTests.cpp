#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "platform/trust/DesktopTrustStores.h"
#include "platform/trust/NssDatabaseLocations.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra::trust {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using ScopedVariable = testing::ScopedEnvironmentVariable;

// A profile folder as Firefox leaves it; only cert9.db matters here.
void makeProfile(const fs::path& folder, bool withDatabase = true) {
  fs::create_directories(folder);
  if (withDatabase) std::ofstream(folder / "cert9.db") << "SQLite format 3";
}

std::string relativeSection(const std::string& path) { return "[Profile]\nIsRelative=1\nPath=" + path + "\n"; }
std::string absoluteSection(const fs::path& path) { return "[Profile]\nIsRelative=0\nPath=" + path.string() + "\n"; }

void writeIni(const fs::path& firefoxFolder, const std::string& sections) {
  fs::create_directories(firefoxFolder);
  std::ofstream(firefoxFolder / "profiles.ini") << "[General]\nStartWithLastProfile=1\n\n" << sections;
}

// Which Firefox profiles are found for a user, over real home folders: where a current Firefox
// keeps them (the XDG configuration folder), where an older one did (~/.mozilla), the Snap and
// the Flatpak, and the checks every folder named in profiles.ini has to pass.
TEST(NssDatabaseLocationsTest, FindsEachFirefoxProfileWhereverFirefoxKeepsIt) {
  struct Case {
    const char* name;
    // XDG_CONFIG_HOME: none, or a value where "$HOME" stands for the home folder.
    std::optional<std::string> configHome;
    std::function<void(const fs::path& home)> arrange;
    std::vector<std::string> expected;  // below the home folder, in the order found
  };
  const Case cases[] = {
      {"XDG folder, variable unset", std::nullopt,
       [](const fs::path& home) {
         makeProfile(home / ".config/mozilla/firefox/a.default-esr");
         writeIni(home / ".config/mozilla/firefox", relativeSection("a.default-esr"));
       },
       {".config/mozilla/firefox/a.default-esr"}},
      {"XDG folder, variable set", "$HOME/xdg",
       [](const fs::path& home) {
         makeProfile(home / "xdg/mozilla/firefox/b.default-esr");
         writeIni(home / "xdg/mozilla/firefox", relativeSection("b.default-esr"));
         // Firefox reads no other configuration folder then, and neither do we.
         makeProfile(home / ".config/mozilla/firefox/stale.default");
         writeIni(home / ".config/mozilla/firefox", relativeSection("stale.default"));
       },
       {"xdg/mozilla/firefox/b.default-esr"}},
      {"variable that is not absolute counts as unset", "xdg",
       [](const fs::path& home) {
         makeProfile(home / ".config/mozilla/firefox/a.default-esr");
         writeIni(home / ".config/mozilla/firefox", relativeSection("a.default-esr"));
       },
       {".config/mozilla/firefox/a.default-esr"}},
      {"only ~/.mozilla", std::nullopt,
       [](const fs::path& home) {
         makeProfile(home / ".mozilla/firefox/c.default");
         writeIni(home / ".mozilla/firefox", relativeSection("c.default"));
       },
       {".mozilla/firefox/c.default"}},
      {"both, one profile named by both", std::nullopt,
       [](const fs::path& home) {
         makeProfile(home / ".config/mozilla/firefox/d.default-esr");
         makeProfile(home / ".mozilla/firefox/c.default");
         writeIni(home / ".config/mozilla/firefox",
                  relativeSection("d.default-esr") + absoluteSection(home / ".mozilla/firefox/c.default"));
         writeIni(home / ".mozilla/firefox", relativeSection("c.default"));
       },
       {".config/mozilla/firefox/d.default-esr", ".mozilla/firefox/c.default"}},
      {"XDG folder linked to the old one", std::nullopt,
       [](const fs::path& home) {
         makeProfile(home / ".mozilla/firefox/c.default");
         writeIni(home / ".mozilla/firefox", relativeSection("c.default"));
         fs::create_directories(home / ".config/mozilla");
         fs::create_directory_symlink(home / ".mozilla/firefox", home / ".config/mozilla/firefox");
       },
       {".mozilla/firefox/c.default"}},
      {"relative below a subfolder and absolute outside", std::nullopt,
       [](const fs::path& home) {
         makeProfile(home / ".mozilla/firefox/Profiles/e.default");
         makeProfile(home / "work/firefox-profile");
         writeIni(home / ".mozilla/firefox", relativeSection("Profiles/e.default") + absoluteSection(home / "work/firefox-profile"));
       },
       {".mozilla/firefox/Profiles/e.default", "work/firefox-profile"}},
      {"profile without cert9.db", std::nullopt,
       [](const fs::path& home) {
         makeProfile(home / ".config/mozilla/firefox/new.default-esr", false);
         writeIni(home / ".config/mozilla/firefox", relativeSection("new.default-esr"));
       },
       {}},
      {"paths that leave their folder through links", std::nullopt,
       [](const fs::path& home) {
         const fs::path firefox = home / ".mozilla/firefox";
         makeProfile(home / "outside/p");
         makeProfile(firefox / "kept.default");
         fs::create_directory_symlink(home / "outside/p", firefox / "escape");
         fs::create_directory_symlink(home / "outside", firefox / "linked");
         fs::create_directory_symlink(home / "outside/p", home / "absolute-link");
         writeIni(firefox, relativeSection("escape") + relativeSection("linked/p") + absoluteSection(firefox / "linked/p") +
                               absoluteSection(home / "absolute-link") + relativeSection("kept.default"));
       },
       {".mozilla/firefox/kept.default"}},
      {"a profile reached through another user's link", std::nullopt,
       [](const fs::path& home) {
         if (!testing::canHandOverFiles()) return;  // only root can make a link of another user
         makeProfile(home / "outside/q");
         fs::create_directory_symlink(home / "outside", home / "theirs");
         testing::handToAnotherUser(home / "theirs");
         writeIni(home / ".mozilla/firefox", absoluteSection(home / "theirs/q"));
       },
       {}},
      {"Snap and Flatpak", std::nullopt,
       [](const fs::path& home) {
         makeProfile(home / "snap/firefox/common/.mozilla/firefox/s.default");
         writeIni(home / "snap/firefox/common/.mozilla/firefox", relativeSection("s.default"));
         makeProfile(home / ".var/app/org.mozilla.firefox/config/mozilla/firefox/f.default");
         writeIni(home / ".var/app/org.mozilla.firefox/config/mozilla/firefox", relativeSection("f.default"));
       },
       {"snap/firefox/common/.mozilla/firefox/s.default",
        ".var/app/org.mozilla.firefox/config/mozilla/firefox/f.default"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const fs::path home = fs::canonical(folder.path());
    std::optional<std::string> configHome = c.configHome;
    if (configHome && configHome->starts_with("$HOME")) configHome = home.string() + configHome->substr(5);
    ScopedVariable homeVariable("HOME", home.string());
    ScopedVariable configVariable("XDG_CONFIG_HOME", configHome);
    c.arrange(home);

    const auto configuration = DesktopTrustConfiguration::forCurrentUser();
    const auto locations = findNssDatabases(configuration.home, configuration.configFolder);
    std::vector<std::string> found;
    for (const auto& profile : locations.firefoxProfiles) found.push_back(profile.lexically_relative(home).string());
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(locations.userDatabase, home / ".pki/nssdb");
  }
}

}  // namespace
}  // namespace nimbra::trust
