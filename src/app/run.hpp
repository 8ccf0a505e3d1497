#pragma once

namespace zarvi {

// The whole life of the process; answers its exit code.
int run(int argc, char** argv);

}  // namespace zarvi
