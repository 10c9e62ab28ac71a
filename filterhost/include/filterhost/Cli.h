// The command line of our host program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fh {

// A value the plug-in records, as --set takes it and --help lists it: the
// range is the widest the plug-in's dialog can set (its range dialog
// included), a whole one goes into the action as an integer and the others
// as floats. The host keeps this table of its own (it shares no code with
// the plug-in); a test checks that it agrees with the plug-in's.
struct Parameter {
    const char* key;
    bool whole;
    double lo, hi, def;
    const char* meaning;
};
constexpr size_t kParameterCount = 6;
extern const Parameter kParameters[kParameterCount];

// Runs the command line; returns the exit status: 0 when every selector
// returned 0, 1 when the plug-in reported a failure, 2 for bad input.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace fh
