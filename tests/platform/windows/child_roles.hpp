#pragma once

#include <string>
#include <vector>

namespace zarvi::windows_tests {

// Runs the role named by argv[0] with the rest as its arguments; answers the exit code.
int run_child(int argc, char** argv);

// Starts this test executable as "--child <args...>", waits up to `timeout_ms` for it and
// gives its exit code (-1: it could not be started or did not end) and what it printed.
struct ChildResult {
    int exit_code = -1;
    std::string output;
};
ChildResult run_self(const std::vector<std::string>& args, unsigned timeout_ms = 30'000);

// Runs a program of the host (an ELF binary such as /usr/bin/xclip: wine starts those
// natively) with the arguments and, when given, text on its standard input; waits up to
// `timeout_ms` for it to end. wine neither reports a host program's exit code nor hands it
// our pipes, so a shell of the host gives it files under /tmp and says when it is done:
// `exit_code` is the program's own, `output` its standard output.
ChildResult run_host(const std::vector<std::string>& command, const std::string& input = {},
                     unsigned timeout_ms = 20'000);

}  // namespace zarvi::windows_tests
