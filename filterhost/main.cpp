/*
 * Hands the arguments after the program's name to RunCommandLine as strings.
 */
#include <string>
#include <vector>

#include "filterhost/Cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return fh::RunCommandLine(args);
}
