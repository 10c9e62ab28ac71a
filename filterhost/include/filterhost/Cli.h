// The command line of our host program.
#pragma once

#include <cstddef>
#include <functional>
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

// What a test build of filterhost adds to a run; the shipped program passes
// none.
struct RunHooks {
    // Called as the run reaches a stage: "read" before the input is read,
    // "plugin" before the plug-in's first selector, "filter" once the pass
    // is half done, "write" before the files are put in place.
    std::function<void(const char* stage)> atStage;
};

// Runs the command line; returns the exit status: 0 when every selector
// returned 0, 1 when the plug-in reported a failure, 2 for bad input.
int RunCommandLine(const std::vector<std::string>& args, const RunHooks& hooks = RunHooks{});

}  // namespace fh
