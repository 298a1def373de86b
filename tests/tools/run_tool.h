// SPDX-License-Identifier: MIT
// Runs the ldexpl tool as a separate process and captures its exit status, stdout and stderr.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

[[nodiscard]] ToolRun run_tool(const std::vector<std::string>& arguments);

}  // namespace testing_support
