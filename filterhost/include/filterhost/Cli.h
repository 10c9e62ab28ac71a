// The command line of our host program.
#pragma once

#include <string>
#include <vector>

namespace fh {

// Runs the command line; returns the exit status: 0 when every selector
// returned 0, 1 when the plug-in reported a failure, 2 for bad input.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace fh
