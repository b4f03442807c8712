#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <string>
#include <vector>
#include <functional>
#include <optional>

#include "platform/FileDescriptor.h"
#include "platform/FolderHandle.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/SharedFolderLayout.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra {
namespace {

using Reason = PathRefusal::Reason;
using Use = FolderHandle::Use;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

using Layout = testing::SharedFolderLayout;

// Every way a part of the path can be another user's, at the last and at a middle level, and the
// links that stay usable: the user's own and root's (system links such as /home -> var/home). What
// is refused names the part and why, and nothing behind it is made or changed.
TEST(FolderHandle, NothingOfAnotherUsersIsUsedAndTheRefusalNamesThePart) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can make files of another user";
  const struct {
    const char* what;
    std::function<std::filesystem::path(const Layout&)> arrange;  // the folder asked for
    Use use;
    std::optional<Reason> refusal;                              // none: opened
    std::function<std::filesystem::path(const Layout&)> where;  // the refused part, or the folder reached
    uid_t owner;
    std::function<void(const Layout&)> untouched;  // what must not be made or changed
  } cases[] = {
      {"the user's own folder, made", [](const Layout& l) { return l.home / "captures"; }, Use::privateFolder,
       std::nullopt, [](const Layout& l) { return l.home / "captures"; }, 0,
       [](const Layout& l) { EXPECT_EQ(modeOf(l.home / "captures"), 0700u); }},
      {"another user's folder", [](const Layout& l) { return l.others; }, Use::read, Reason::anotherUsersFolder,
       [](const Layout& l) { return l.others; }, testing::kAnotherUser,
       [](const Layout& l) { EXPECT_EQ(modeOf(l.others), 0777u); }},
      {"another user's folder on the way", [](const Layout& l) { return l.others / "nimbra-zorve" / "captures"; },
       Use::privateFolder, Reason::anotherUsersFolder, [](const Layout& l) { return l.others; }, testing::kAnotherUser,
       [](const Layout& l) { EXPECT_FALSE(std::filesystem::exists(l.others / "nimbra-zorve" / "captures")); }},
      {"a link of another user at the last level",
       [](const Layout& l) {
         std::filesystem::create_directory_symlink(l.dotfiles, l.shared / "captures");
         testing::handToAnotherUser(l.shared / "captures");
         return l.shared / "captures";
       },
       Use::privateFolder, Reason::anotherUsersLink, [](const Layout& l) { return l.shared / "captures"; },
       testing::kAnotherUser, [](const Layout& l) { EXPECT_EQ(modeOf(l.dotfiles), 0755u); }},
      {"a link of another user at a middle level",
       [](const Layout& l) {
         std::filesystem::create_directory_symlink(l.dotfiles, l.shared / "config");
         testing::handToAnotherUser(l.shared / "config");
         return l.shared / "config" / "nimbra-zorve";
       },
       Use::privateFolder, Reason::anotherUsersLink, [](const Layout& l) { return l.shared / "config"; },
       testing::kAnotherUser,
       [](const Layout& l) { EXPECT_FALSE(std::filesystem::exists(l.dotfiles / "nimbra-zorve")) << "nothing made behind it"; }},
      {"root's link, followed",
       [](const Layout& l) {
         std::filesystem::create_directory_symlink(l.dotfiles, l.shared / "system-link");
         return l.shared / "system-link" / "nimbra-zorve";
       },
       Use::privateFolder, std::nullopt, [](const Layout& l) { return l.dotfiles / "nimbra-zorve"; }, 0,
       [](const Layout& l) { EXPECT_EQ(modeOf(l.dotfiles / "nimbra-zorve"), 0700u); }},
      {"root's folder, read", [](const Layout& l) { return l.roots; }, Use::read, std::nullopt,
       [](const Layout& l) { return l.roots; }, 0, [](const Layout&) {}},
      {"root's folder, for writing", [](const Layout& l) { return l.roots; }, Use::privateFolder,
       Reason::anotherUsersFolder, [](const Layout& l) { return l.roots; }, 0,
       [](const Layout& l) { EXPECT_EQ(modeOf(l.roots), 0755u) << "left as root keeps it"; }},
      {"a link of the user's that leads nowhere (a disk not mounted)",
       [](const Layout& l) {
         std::filesystem::create_directory_symlink(l.top / "media" / "disk" / "nimbra-zorve", l.home / "captures");
         return l.home / "captures";
       },
       Use::privateFolder, Reason::missing, [](const Layout& l) { return l.top / "media"; }, 0,
       [](const Layout& l) { EXPECT_FALSE(std::filesystem::exists(l.top / "media")) << "nothing made behind a link"; }},
      {"a file in the way",
       [](const Layout& l) {
         std::ofstream(l.home / "file") << "x";
         return l.home / "file" / "captures";
       },
       Use::privateFolder, Reason::notAFolder, [](const Layout& l) { return l.home / "file"; }, 0, [](const Layout&) {}},
      {"a folder the user made read-only",
       [](const Layout& l) {
         std::filesystem::create_directory(l.home / "kept");
         std::filesystem::permissions(l.home / "kept", static_cast<std::filesystem::perms>(0500));
         return l.home / "kept";
       },
       Use::privateFolder, Reason::readOnly, [](const Layout& l) { return l.home / "kept"; }, 0,
       [](const Layout& l) { EXPECT_EQ(modeOf(l.home / "kept"), 0500u); }},
      {"a read-only folder a link of the user's leads a file into",
       [](const Layout& l) {
         std::filesystem::permissions(l.dotfiles, static_cast<std::filesystem::perms>(0555));
         return l.dotfiles;
       },
       Use::linkTarget, Reason::readOnly, [](const Layout& l) { return l.dotfiles; }, 0,
       [](const Layout& l) { EXPECT_EQ(modeOf(l.dotfiles), 0555u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder root;
    const Layout layout(root.path());
    const auto asked = c.arrange(layout);
    testing::handToAnotherUser(layout.others);
    testing::handToAnotherUser(layout.others / "nimbra-zorve");
    FolderOpening opening;
    {
      testing::AsOrdinaryUser user({layout.home});
      opening = FolderHandle::open(asked, c.use);
    }
    EXPECT_EQ(opening.folder.has_value(), !c.refusal) << opening.refusal.where;
    if (opening.folder.has_value() != !c.refusal) continue;
    if (c.refusal) {
      EXPECT_EQ(opening.refusal.reason, *c.refusal);
      EXPECT_EQ(opening.refusal.where, c.where(layout));
      EXPECT_EQ(opening.refusal.owner, c.owner);
    } else {
      EXPECT_EQ(opening.folder->reached(), c.where(layout));
      EXPECT_EQ(opening.folder->path(), asked);
    }
    c.untouched(layout);
  }
}

// The folder is checked once and held: a file made through it lands in the folder that was
// checked, even when the folder is moved away right after the check and a link to a folder of
// someone else's choosing is put in its place.
TEST(FolderHandle, WhatIsMadeThroughItLandsInTheFolderThatWasChecked) {
  testing::TemporaryFolder root;
  const auto folder = root / "data" / "nimbra-zorve";
  const auto movedAway = root / "moved-away";
  const auto elsewhere = root / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  FolderHandle::setCheckedHookForTesting([&](const std::filesystem::path& checked) {
    if (checked != folder) return;
    std::filesystem::rename(folder, movedAway);
    std::filesystem::create_directory_symlink(elsewhere, folder);
  });
  const auto opening = FolderHandle::open(folder, Use::privateFolder);
  FolderHandle::setCheckedHookForTesting({});
  ASSERT_TRUE(opening);
  FileDescriptor file(::openat(opening.folder->descriptor(), "capture-events.jsonl",
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  ASSERT_TRUE(file);
  EXPECT_TRUE(std::filesystem::exists(movedAway / "capture-events.jsonl"));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing lands outside";
}

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each use of a held folder (open, make, replace, remove, list) goes to the folder that was checked
// even when its path is swapped right before that use for a link to a folder of someone else's,
// which holds a file of the same name; nothing there is read, made, replaced or removed.
TEST(FolderHandle, EachUseGoesToTheFolderThatWasCheckedWhenThePathIsSwappedRightBeforeIt) {
  const struct {
    const char* what;
    const char* trigger;  // the name whose use the swap comes before; empty: the folder itself
    std::function<void(const FolderHandle&)> use;
    std::function<void(const std::filesystem::path& checked)> expect;  // on the folder that was checked
  } cases[] = {
      {"a file opened for reading", "file",
       [](const FolderHandle& folder) {
         const auto opened = folder.openFile("file", O_RDONLY);
         ASSERT_TRUE(opened);
         std::string read(64, '\0');
         read.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(opened.file.get(), read.data(), read.size()))));
         EXPECT_EQ(read, "the user's");
       },
       [](const std::filesystem::path&) {}},
      {"a file made", "made",
       [](const FolderHandle& folder) { EXPECT_TRUE(folder.openFile("made", O_WRONLY | O_CREAT | O_EXCL, 0600)); },
       [](const std::filesystem::path& checked) { EXPECT_TRUE(std::filesystem::exists(checked / "made")); }},
      {"a file replaced", "file",
       [](const FolderHandle& folder) { EXPECT_TRUE(folder.replaceFile("file", "replaced", 0600)); },
       [](const std::filesystem::path& checked) { EXPECT_EQ(contentsOf(checked / "file"), "replaced"); }},
      {"a file removed", "file", [](const FolderHandle& folder) { EXPECT_TRUE(folder.removeFile("file")); },
       [](const std::filesystem::path& checked) { EXPECT_FALSE(std::filesystem::exists(checked / "file")); }},
      {"the folder listed", "",
       [](const FolderHandle& folder) {
         EXPECT_EQ(folder.list(), std::optional<std::vector<std::string>>(std::vector<std::string>{"file"}));
       },
       [](const std::filesystem::path&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder root;
    const auto folder = root / "data" / "nimbra-zorve";
    const auto elsewhere = root / "elsewhere";
    const auto movedAway = root / "moved-away";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(elsewhere / "theirs");
    std::ofstream(folder / "file") << "the user's";
    std::ofstream(elsewhere / "file") << "theirs";
    const auto opening = FolderHandle::open(folder, Use::privateFolder);
    ASSERT_TRUE(opening);
    {
      testing::FolderSwapBeforeUse swap(folder, elsewhere, movedAway, *c.trigger ? folder / c.trigger : folder);
      c.use(*opening.folder);
      EXPECT_TRUE(swap.swapped()) << "swapped right before the use";
    }
    c.expect(movedAway);
    EXPECT_EQ(contentsOf(elsewhere / "file"), "theirs");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "made"));
  }
}

// A file of another user's in the folder is not opened for the user, whatever the folder.
TEST(FolderHandle, AFileOfAnotherUsersIsNotOpened) {
  if (!testing::canHandOverFiles()) GTEST_SKIP() << "only root can make files of another user";
  testing::TemporaryFolder root;
  std::ofstream(root / "theirs") << "theirs";
  testing::handToAnotherUser(root / "theirs");
  const auto opening = FolderHandle::open(root.path(), Use::read);
  ASSERT_TRUE(opening);
  const auto opened = opening.folder->openFile("theirs", O_RDONLY);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.refusal.reason, Reason::anotherUsersFile);
  EXPECT_EQ(opened.refusal.where, root / "theirs");
  EXPECT_EQ(opened.refusal.owner, testing::kAnotherUser);
}

// A path handed to another program is walked again by it: a folder on the way that someone else may
// write without the sticky bit lets them put their own folder there first, whoever owns the parts.
// Sticky folders (/tmp) and folders of the user's own private group (umask 002) do not.
TEST(FolderHandle, APathForAnotherProgramHasNoFolderOnTheWayThatOthersMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to a group of its choosing";
  const group* shared = ::getgrnam("nogroup");
  ASSERT_NE(shared, nullptr);
  const gid_t sharedGroup = shared->gr_gid;
  const struct {
    const char* what;
    mode_t mode;
    gid_t group;  // of the folder on the way
    bool refused;
  } cases[] = {
      {"writable by anyone, no sticky bit", 0777, 0, true},
      {"writable by anyone, sticky", 01777, 0, false},
      {"writable by a group others are in", 0775, sharedGroup, true},
      {"writable by the user's own group (root's)", 0775, 0, false},
      {"writable by its owner only", 0755, sharedGroup, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryFolder root;
    const auto onTheWay = root / "shared";
    const auto folder = onTheWay / "home" / ".pki" / "nssdb";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chown(onTheWay.c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(onTheWay.c_str(), c.mode), 0);
    const auto opening = FolderHandle::open(folder, Use::read);
    ASSERT_TRUE(opening);
    PathRefusal refusal;
    const auto path = opening.folder->pathForAnotherProgram(&refusal);
    EXPECT_EQ(!path, c.refused);
    if (c.refused) {
      EXPECT_EQ(refusal.reason, Reason::openToOtherUsers);
      EXPECT_EQ(refusal.where, onTheWay);
    } else {
      EXPECT_EQ(path, std::optional<std::filesystem::path>(folder));
    }
  }
}

}  // namespace
}  // namespace nimbra
