#include "tests/support/CaCertificatesTree.h"

#include <fstream>

namespace nimbra::testing {
namespace {

constexpr const char* kUpdateProgram = "/usr/sbin/update-ca-certificates";

}  // namespace

CaCertificatesTree::CaCertificatesTree() {
  std::filesystem::create_directories(root_ / "usr/share/ca-certificates/test");
  std::filesystem::create_directories(localFolder());
  std::filesystem::create_directories(etcCertsFolder());
  std::filesystem::create_directories(root_ / "etc/ca-certificates/update.d");
  // One distribution root, so the bundle is rebuilt on every update as on a real system.
  distributionRoot_.writeCertificatePem(root_ / "usr/share/ca-certificates/test/Distribution_Test_Root.crt");
  std::ofstream(root_ / "etc/ca-certificates.conf") << "test/Distribution_Test_Root.crt\n";
}

ProcessCommand CaCertificatesTree::updateCommand() const {
  ProcessCommand command;
  command.program = kUpdateProgram;
  command.arguments = {"--certsconf",   (root_ / "etc/ca-certificates.conf").string(),
                       "--certsdir",    (root_ / "usr/share/ca-certificates").string(),
                       "--localcertsdir", localFolder().string(),
                       "--etccertsdir", etcCertsFolder().string(),
                       "--hooksdir",    (root_ / "etc/ca-certificates/update.d").string()};
  command.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", "TMPDIR=" + root_.path().string()};
  command.timeout = std::chrono::seconds(60);
  return command;
}

bool CaCertificatesTree::update(std::string* error, bool fresh) const {
  ProcessCommand command = updateCommand();
  if (fresh) command.arguments.push_back("--fresh");
  const ProcessResult result = runProcess(command);
  if (!result.succeeded() && error) *error = result.describe() + ": " + result.standardError;
  return result.succeeded();
}

bool CaCertificatesTree::available() { return std::filesystem::exists(kUpdateProgram); }

}  // namespace nimbra::testing
