// nimbra-zorve-trust-helper install|remove
//
// Started by the application through pkexec (polkit action org.nimbra.zorve.trust-helper), as
// root. "install" reads one PEM certificate from standard input and makes it a trusted root of
// the system's ca-certificates store; "remove" takes it out again and reads nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/trust/SystemTrustHelper.h"

int main(int argc, char** argv) {
  ::umask(022);
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const auto result = nimbra::trust::runSystemTrustHelper(arguments, STDIN_FILENO,
                                                          nimbra::trust::SystemTrustHelperLayout::standard());
  if (!result.message.empty()) std::fprintf(stderr, "%s\n", result.message.c_str());
  return static_cast<int>(result.status);
}
