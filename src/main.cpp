/*
 * Passes the process arguments to zarvi::run, whose result becomes the exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return zarvi::run(argc, argv); }
