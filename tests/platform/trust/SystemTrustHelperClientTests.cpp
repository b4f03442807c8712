#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/trust/SystemTrustHelperClient.h"
#include "tests/support/TemporaryFolder.h"

namespace nimbra::trust {
namespace {

using testing::TemporaryFolder;

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeExecutable(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << text;
  ::chmod(file.c_str(), 0755);
}

// A pkexec that records how it was called and answers with a chosen exit status.
class FakePkexecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeExecutable(folder / "pkexec",
                    "#!/bin/sh\n"
                    "dir=\"$(dirname \"$0\")\"\n"
                    "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"$dir/arguments\"\n"
                    "cat > \"$dir/input\"\n"
                    "env > \"$dir/environment\"\n"
                    "status=$(cat \"$dir/status\" 2>/dev/null || echo 0)\n"
                    "[ \"$status\" = 0 ] || echo 'refused: the subject is not ours' >&2\n"
                    "exit \"$status\"\n");
    writeExecutable(folder / "helper", "#!/bin/sh\nexit 99\n");
    configuration.pkexec = folder / "pkexec";
    configuration.helper = folder / "helper";
  }
  void answer(int status) { std::ofstream(folder / "status") << status; }

  TemporaryFolder folder;
  SystemTrustHelperClientConfiguration configuration;
};

TEST_F(FakePkexecTest, StartsTheInstalledHelperWithAFixedCommandAndThePemOnStandardInput) {
  const SystemTrustHelperClient client(configuration);
  ASSERT_TRUE(client.isInstalled());
  const auto installed = client.install("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  EXPECT_EQ(installed.outcome, SystemTrustHelperRun::Outcome::succeeded) << installed.detail;
  EXPECT_EQ(readFile(folder / "arguments"), (folder / "helper").string() + "\ninstall\n");
  EXPECT_EQ(readFile(folder / "input"), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  // Nothing of our environment reaches a program that may run as root.
  const std::string environment = readFile(folder / "environment");
  EXPECT_EQ(environment.find("HOME="), std::string::npos) << environment;

  EXPECT_EQ(client.remove().outcome, SystemTrustHelperRun::Outcome::succeeded);
  EXPECT_EQ(readFile(folder / "arguments"), (folder / "helper").string() + "\nremove\n");
  EXPECT_EQ(readFile(folder / "input"), "");
}

TEST_F(FakePkexecTest, TellsADismissedDialogARefusalAndAFailingHelperApart) {
  const SystemTrustHelperClient client(configuration);
  struct Case {
    int status;
    SystemTrustHelperRun::Outcome outcome;
  };
  const Case cases[] = {
      {126, SystemTrustHelperRun::Outcome::dismissed},
      {127, SystemTrustHelperRun::Outcome::notAuthorized},
      {3, SystemTrustHelperRun::Outcome::failed},
      {5, SystemTrustHelperRun::Outcome::failed},
  };
  for (const auto& c : cases) {
    answer(c.status);
    const auto run = client.remove();
    EXPECT_EQ(run.outcome, c.outcome) << c.status;
  }
  answer(3);
  EXPECT_EQ(client.install("x").detail, "refused: the subject is not ours");
}

TEST_F(FakePkexecTest, WithoutHelperOrPkexecNothingIsStarted) {
  auto withoutHelper = configuration;
  withoutHelper.helper = folder / "missing";
  EXPECT_FALSE(SystemTrustHelperClient(withoutHelper).isInstalled());
  EXPECT_EQ(SystemTrustHelperClient(withoutHelper).remove().outcome, SystemTrustHelperRun::Outcome::notInstalled);
  auto withoutPkexec = configuration;
  withoutPkexec.pkexec = folder / "missing";
  EXPECT_EQ(SystemTrustHelperClient(withoutPkexec).install("x").outcome, SystemTrustHelperRun::Outcome::notInstalled);
  EXPECT_FALSE(std::filesystem::exists(folder / "arguments"));
}

TEST(SystemTrustHelperCommandsTest, EquivalentCommandsQuoteThePathForPasting) {
  EXPECT_EQ(SystemTrustHelperClient::equivalentInstallCommands("/home/a b/it's/Nimbra-Root-CA.crt"),
            (std::vector<std::string>{
                "sudo install -m 0644 '/home/a b/it'\\''s/Nimbra-Root-CA.crt' "
                "/usr/local/share/ca-certificates/nimbra-zorve-root-ca.crt",
                "sudo update-ca-certificates"}));
  EXPECT_EQ(SystemTrustHelperClient::equivalentRemovalCommands(),
            (std::vector<std::string>{"sudo rm -f /usr/local/share/ca-certificates/nimbra-zorve-root-ca.crt",
                                      "sudo update-ca-certificates --fresh"}));
}

}  // namespace
}  // namespace nimbra::trust
