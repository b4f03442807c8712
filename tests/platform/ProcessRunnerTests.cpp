#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/ProcessRunner.h"

namespace nimbra {
namespace {

ProcessCommand shell(std::string script) {
  ProcessCommand command;
  command.program = "/bin/sh";
  command.arguments = {"-c", std::move(script)};
  return command;
}

TEST(ProcessRunnerTest, ReportsOutputErrorTextAndExitStatusApart) {
  const ProcessResult result = runProcess(shell("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::exited);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.standardOutput, "out");
  EXPECT_EQ(result.standardError, "err");
}

TEST(ProcessRunnerTest, PassesArgumentsAsTheyAreWithoutAShell) {
  ProcessCommand command;
  command.program = "/bin/echo";
  command.arguments = {"a b", "$HOME", ";", "`id`"};
  EXPECT_EQ(runProcess(command).standardOutput, "a b $HOME ; `id`\n");
}

// A large input while the program also writes a lot: both directions must progress together,
// or each side waits for the other forever.
TEST(ProcessRunnerTest, FeedsLargeInputWhileReadingOutput) {
  ProcessCommand command;
  command.program = "/bin/cat";
  command.standardInput.assign(3 * 1024 * 1024 + 17, 'x');
  command.outputLimit = 8 * 1024 * 1024;
  const ProcessResult result = runProcess(command);
  ASSERT_TRUE(result.succeeded()) << result.describe();
  EXPECT_EQ(result.standardOutput, command.standardInput);
}

TEST(ProcessRunnerTest, ProgramThatIgnoresItsInputDoesNotStopUs) {
  ProcessCommand command = shell("exec 0<&-; echo done");
  command.standardInput.assign(1024 * 1024, 'y');
  const ProcessResult result = runProcess(command);
  EXPECT_TRUE(result.succeeded()) << result.describe();
  EXPECT_EQ(result.standardOutput, "done\n");
}

TEST(ProcessRunnerTest, GivesExactlyTheEnvironmentAskedFor) {
  ProcessCommand command;
  command.program = "/usr/bin/env";
  command.environment = {"LC_ALL=C", "ONLY=this"};
  EXPECT_EQ(runProcess(command).standardOutput, "LC_ALL=C\nONLY=this\n");
}

TEST(ProcessRunnerTest, LeavesNoDescriptorOfOursOpenInTheProgram) {
  ProcessCommand command = shell("ls /proc/self/fd");
  const ProcessResult result = runProcess(command);
  // 0, 1, 2 and the one ls opens to read the folder.
  EXPECT_EQ(result.standardOutput, "0\n1\n2\n3\n");
}

TEST(ProcessRunnerTest, EndsTheProgramAndWhatItStartedAtTheTimeOut) {
  ProcessCommand command = shell("sleep 30 & echo started; wait");
  command.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult result = runProcess(command);
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::timedOut);
  EXPECT_EQ(result.standardOutput, "started\n");
  // The background sleep keeps the output pipe open; waiting for it would take 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ProcessRunnerTest, KeepsOnlyTheOutputLimit) {
  ProcessCommand command = shell("head -c 100000 /dev/zero");
  command.outputLimit = 1000;
  const ProcessResult result = runProcess(command);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.standardOutput.size(), 1000u);
}

TEST(ProcessRunnerTest, ReportsProgramsThatCannotStart) {
  ProcessCommand missing;
  missing.program = "/nonexistent/program";
  EXPECT_EQ(runProcess(missing).outcome, ProcessResult::Outcome::failedToStart);
  ProcessCommand relative;
  relative.program = "sh";
  EXPECT_EQ(runProcess(relative).outcome, ProcessResult::Outcome::failedToStart);
}

TEST(ProcessRunnerTest, FindsExecutablesOnlyInAbsoluteSearchFolders) {
  EXPECT_EQ(findExecutable("sh", "/nonexistent:/bin"), std::filesystem::path("/bin/sh"));
  EXPECT_EQ(findExecutable("sh", ":bin:."), std::nullopt);
  EXPECT_EQ(findExecutable("../bin/sh", "/bin"), std::nullopt);
  EXPECT_EQ(findExecutable("", "/bin"), std::nullopt);
  // A file that is there but not executable is no program.
  EXPECT_EQ(findExecutable("passwd", "/etc"), std::nullopt);
}

}  // namespace
}  // namespace nimbra
