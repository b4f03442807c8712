#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "platform/trust/DesktopTrustStores.h"
#include "platform/trust/NssDatabaseLocations.h"
#include "tests/support/FolderSwap.h"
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

std::string reasonName(PathRefusal::Reason reason) {
  using Reason = PathRefusal::Reason;
  switch (reason) {
    case Reason::anotherUsersFolder: return "anotherUsersFolder";
    case Reason::anotherUsersFile: return "anotherUsersFile";
    case Reason::anotherUsersLink: return "anotherUsersLink";
    case Reason::readOnly: return "readOnly";
    case Reason::missing: return "missing";
    case Reason::notAFolder: return "notAFolder";
    case Reason::openToOtherUsers: return "openToOtherUsers";
    case Reason::symbolicLink: return "symbolicLink";
    case Reason::notWritable: return "notWritable";
    case Reason::failed: return "failed";
  }
  return "?";
}

// Each profile left alone as "<folder> <why> <the part that decided it>", below `home`.
std::vector<std::string> refusedBelow(const NssDatabaseLocations& locations, const fs::path& home) {
  std::vector<std::string> refused;
  for (const auto& r : locations.refusedFirefoxProfiles) {
    refused.push_back(r.folder.lexically_relative(home).string() + " " + reasonName(r.refusal.reason) + " " +
                      r.refusal.where.lexically_relative(home).string());
  }
  return refused;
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
    // Each profile left alone: "<folder> <why> <the part that decided it>", below the home folder.
    std::vector<std::string> refused = {};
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
       {".mozilla/firefox/kept.default"},
       {".mozilla/firefox/escape symbolicLink .mozilla/firefox/escape",
        ".mozilla/firefox/linked/p symbolicLink .mozilla/firefox/linked", "absolute-link symbolicLink absolute-link"}},
      {"a database that is a link, or a folder", std::nullopt,
       [](const fs::path& home) {
         makeProfile(home / "real");
         fs::create_directories(home / ".mozilla/firefox/linked.default");
         fs::create_symlink(home / "real/cert9.db", home / ".mozilla/firefox/linked.default/cert9.db");
         fs::create_directories(home / ".mozilla/firefox/folder.default/cert9.db");
         writeIni(home / ".mozilla/firefox", relativeSection("linked.default") + relativeSection("folder.default"));
       },
       {},
       {".mozilla/firefox/linked.default symbolicLink .mozilla/firefox/linked.default/cert9.db",
        ".mozilla/firefox/folder.default failed .mozilla/firefox/folder.default/cert9.db"}},
      {"profiles.ini that is a folder", std::nullopt,
       [](const fs::path& home) { fs::create_directories(home / ".mozilla/firefox/profiles.ini"); },
       {},
       {".mozilla/firefox failed .mozilla/firefox/profiles.ini"}},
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
    EXPECT_EQ(refusedBelow(locations, home), c.refused);
    EXPECT_EQ(locations.userDatabase, home / ".pki/nssdb");
  }
}

// A profile behind a link another user planted is left alone and named with that link.
TEST(NssDatabaseLocationsTest, AProfileReachedThroughAnotherUsersLinkIsLeftAloneWithThatLink) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can make a link of another user";
  TemporaryFolder folder;
  const fs::path home = fs::canonical(folder.path());
  makeProfile(home / "outside/q");
  fs::create_directory_symlink(home / "outside", home / "theirs");
  testing::handToAnotherUser(home / "theirs");
  writeIni(home / ".mozilla/firefox", absoluteSection(home / "theirs/q"));
  const auto locations = findNssDatabases(home, home / ".config");
  EXPECT_TRUE(locations.firefoxProfiles.empty());
  EXPECT_EQ(refusedBelow(locations, home), (std::vector<std::string>{"theirs/q anotherUsersLink theirs"}));
  EXPECT_EQ(locations.refusedFirefoxProfiles.at(0).refusal.owner, testing::kAnotherUser);
}

// What a folder holds for certutil, told without making or changing anything: nothing there, a
// database it may be given, or one it may not, with the part that decided it.
TEST(NssDatabaseLocationsTest, ADatabaseIsUsableAbsentOrRefusedWithThePartThatDecidedIt) {
  const struct {
    const char* what;
    std::function<void(const fs::path& top)> arrange;  // the database folder is top/shared/home/db
    const char* expected;                               // "<state> <why> <part below top>"
  } cases[] = {
      {"no folder", [](const fs::path&) {}, "absent"},
      {"no cert9.db", [](const fs::path& top) { makeProfile(top / "shared/home/db", false); }, "absent"},
      {"a database", [](const fs::path& top) { makeProfile(top / "shared/home/db"); }, "usable"},
      {"cert9.db a link",
       [](const fs::path& top) {
         makeProfile(top / "shared/home/real");
         fs::create_directories(top / "shared/home/db");
         fs::create_symlink(top / "shared/home/real/cert9.db", top / "shared/home/db/cert9.db");
       },
       "refused symbolicLink shared/home/db/cert9.db"},
      {"cert9.db a folder", [](const fs::path& top) { fs::create_directories(top / "shared/home/db/cert9.db"); },
       "refused failed shared/home/db/cert9.db"},
      {"below a folder others may write",
       [](const fs::path& top) {
         makeProfile(top / "shared/home/db");
         fs::permissions(top / "shared", static_cast<fs::perms>(0777));
       },
       "refused openToOtherUsers shared"},
      {"the folder itself open to others",
       [](const fs::path& top) {
         makeProfile(top / "shared/home/db");
         fs::permissions(top / "shared/home/db", static_cast<fs::perms>(0777));
       },
       "refused openToOtherUsers shared/home/db"},
      {"no cert9.db below a folder others may write: nothing to refuse",
       [](const fs::path& top) {
         makeProfile(top / "shared/home/db", false);
         fs::permissions(top / "shared", static_cast<fs::perms>(0777));
       },
       "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder;
    const fs::path top = fs::canonical(folder.path());
    fs::create_directories(top / "shared/home");
    fs::permissions(top / "shared", static_cast<fs::perms>(0755));
    c.arrange(top);
    const auto check = checkNssDatabase(top / "shared/home/db");
    std::string shown = check.state == NssDatabaseCheck::State::absent   ? "absent"
                        : check.state == NssDatabaseCheck::State::usable ? "usable"
                                                                         : "refused";
    if (check.state == NssDatabaseCheck::State::refused)
      shown += " " + reasonName(check.refusal.reason) + " " + check.refusal.where.lexically_relative(top).string();
    EXPECT_EQ(shown, c.expected);
  }
}

// With the home inside a folder others may write without the sticky bit, certutil is given none
// of the user's databases: each profile that holds one is listed as left alone with that folder,
// and a profile without a database is no database at all.
TEST(NssDatabaseLocationsTest, ProfilesBelowAFolderOthersMayWriteAreLeftAloneWithThatFolder) {
  TemporaryFolder folder;
  const fs::path top = fs::canonical(folder.path());
  const fs::path home = top / "shared/home";
  makeProfile(home / ".mozilla/firefox/abc.default");
  makeProfile(home / ".mozilla/firefox/new.default", false);
  writeIni(home / ".mozilla/firefox", relativeSection("abc.default") + relativeSection("new.default"));
  fs::permissions(top / "shared", static_cast<fs::perms>(0777));
  const auto locations = findNssDatabases(home, home / ".config");
  EXPECT_TRUE(locations.firefoxProfiles.empty());
  ASSERT_EQ(locations.refusedFirefoxProfiles.size(), 1u);
  EXPECT_EQ(locations.refusedFirefoxProfiles[0].folder, home / ".mozilla/firefox/abc.default");
  EXPECT_EQ(locations.refusedFirefoxProfiles[0].refusal.reason, PathRefusal::Reason::openToOtherUsers);
  EXPECT_EQ(locations.refusedFirefoxProfiles[0].refusal.where, top / "shared");
  EXPECT_TRUE(locations.existingDatabases().empty());
}

// profiles.ini is read through its folder as checked: the folder swapped, right after its check,
// for a link to a folder with a profiles.ini of someone else's choosing gives none of its profiles.
TEST(NssDatabaseLocationsTest, ProfilesIniIsReadFromTheFolderAsCheckedNotOneSwappedInRightAfter) {
  TemporaryFolder folder;
  const fs::path home = fs::canonical(folder.path());
  const fs::path firefox = home / ".mozilla/firefox";
  makeProfile(home / "ours");
  makeProfile(home / "theirs");
  writeIni(firefox, absoluteSection(home / "ours"));
  writeIni(home / "elsewhere", absoluteSection(home / "theirs"));
  std::vector<fs::path> found;
  {
    testing::FolderSwapBeforeUse swap(firefox, home / "elsewhere", home / "moved-away", firefox);
    found = findNssDatabases(home, home / ".config").firefoxProfiles;
    EXPECT_TRUE(swap.swapped());
  }
  EXPECT_EQ(found, (std::vector<fs::path>{home / "ours"}));
}

}  // namespace
}  // namespace nimbra::trust
