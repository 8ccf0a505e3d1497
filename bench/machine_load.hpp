#pragma once

#include <cstdio>
#include <thread>

// The one-minute load average and the number of cores: timings on a busy machine run
// slow, so they are printed beside the figures.
inline void print_machine_load() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    std::printf("machine: load average %.1f on %u cores\n", load, std::thread::hardware_concurrency());
}
