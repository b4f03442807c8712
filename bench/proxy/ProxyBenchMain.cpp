// nimbra-proxy-bench: "serve" runs the local proxy server alone until SIGINT or SIGTERM; "load"
// measures it against direct traffic to a local nginx, in one run; "leave" drives clients that
// leave at every stage and shows what the proxy still holds afterwards.
#include <cstdio>
#include <string_view>

namespace nimbra::bench {
int runServe(int argc, char** argv);
int runLoad(int argc, char** argv);
int runLeave(int argc, char** argv);
}  // namespace nimbra::bench

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "serve") return nimbra::bench::runServe(argc - 2, argv + 2);
  if (command == "load") return nimbra::bench::runLoad(argc - 2, argv + 2);
  if (command == "leave") return nimbra::bench::runLeave(argc - 2, argv + 2);
  std::fprintf(stderr,
               "usage: nimbra-proxy-bench serve --port P --dir D [--default-action full|metadata|none] [--rules FILE]\n"
               "                                [--mitm [--allow H]... [--bypass H]... [--ephemeral-ca]]\n"
               "       nimbra-proxy-bench serve --tunnel-manager\n"
               "       nimbra-proxy-bench load [--seconds S] [--connections N] [--only https]\n"
               "       nimbra-proxy-bench leave [--clients N] [--at-once N] [--rounds N] [--settle-seconds S]\n"
               "                                [--until-rest S] [--serve PROGRAM]\n");
  return 2;
}
