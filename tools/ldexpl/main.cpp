// SPDX-License-Identifier: MIT
// ldexpl X EXP: shows what ldexpl does with X and EXP in every rounding mode, with errno and the
// flags raised. Exit status 0 on success, 1 when the output cannot be written, 2 on a command line
// it does not understand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ldexpl.h"
#include "tools/ldexpl/arguments.h"
#include "tools/ldexpl/report.h"

#ifndef LDEXPL_VERSION
#define LDEXPL_VERSION "unknown"
#endif

namespace {

constexpr const char* USAGE =
    "Usage: ldexpl [--mode MODE] [--json] X EXP\n"
    "       ldexpl --bits [--mode MODE] [--json] SEEE:MMMMMMMMMMMMMMMM EXP\n"
    "Scale the long double X by 2^EXP with ldexpl in each rounding mode, and print the result\n"
    "(hex float, decimal, 80-bit pattern), errno after the call and the flags raised.\n"
    "\n"
    "  X          a decimal or hex float, inf, -inf, nan, -0 ...\n"
    "  EXP        any int\n"
    "  --bits     X is a raw pattern: sign and exponent, colon, 64-bit significand, in hex\n"
    "  --mode M   only the mode M: to-nearest, toward-zero, upward or downward\n"
    "  --json     print the same facts as JSON\n"
    "  --help     print this help;  --version  print the version\n";

// Flushes standard output and reports a failure to write it (a full disk, /dev/full): exit status 1
// then, as for any tool whose output is its result. A closed pipe ends the tool by SIGPIPE first,
// as it ends other Unix tools.
int finish_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno;
    std::fprintf(stderr, "ldexpl: cannot write the output: %s\n", error != 0 ? std::strerror(error) : "write error");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ldexpl_tool::Parsed parsed = ldexpl_tool::parse_arguments(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "ldexpl: %s (try 'ldexpl --help')\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.action == ldexpl_tool::Action::help) {
    std::fputs(USAGE, stdout);
    return finish_output();
  }
  if (parsed.action == ldexpl_tool::Action::version) {
    std::printf("ldexpl %s\n", LDEXPL_VERSION);
    return finish_output();
  }
  const ldexpl_tool::Request& request = parsed.request;
  std::vector<ldexpl_tool::Observation> observations;
  for (const observation::RoundingMode& mode : request.modes) {
    observations.push_back({mode, observation::observe(&ldexpl, request.x, request.exp, mode.value)});
  }
  const std::string report = request.json ? ldexpl_tool::json_report(request.x, request.exp, observations)
                                          : ldexpl_tool::text_report(observations);
  std::fputs(report.c_str(), stdout);
  return finish_output();
}
