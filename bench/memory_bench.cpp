// Prints the memory of the whole desktop program once it has started and its pages have
// settled with every window hidden: the proportional set size (PSS, from
// /proc/<pid>/smaps_rollup) of the program and of each process it started (WebKit's web
// and network processes), and their sum.
//
//   memory_bench [PROGRAM] [--settle SECONDS] [--samples N]
//
// PROGRAM defaults to the zarvi-translator next to the bench folder. The program needs an
// X display and a D-Bus session; bench/run-memory-bench.sh provides fresh ones. The
// main window is unmapped (xdotool) before the samples are taken.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Process {
    int pid;
    std::string name;
    long pss_kb;
};

long pss_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return -1;
}

// The process and every living descendant, parents first.
std::vector<Process> tree_of(int root) {
    std::map<int, std::pair<int, std::string>> all;  // pid -> (parent, name)
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (state == 'Z') continue;
        all[std::stoi(name)] = {parent, stat.substr(open + 1, close - open - 1)};
    }
    std::vector<Process> tree;
    std::vector<int> pending = {root};
    while (!pending.empty()) {
        const int pid = pending.front();
        pending.erase(pending.begin());
        auto it = all.find(pid);
        if (it == all.end()) continue;
        tree.push_back({pid, it->second.second, pss_of(pid)});
        for (const auto& [child, info] : all) {
            if (info.first == pid) pending.push_back(child);
        }
    }
    return tree;
}

long total_of(const std::vector<Process>& tree) {
    long sum = 0;
    for (const Process& p : tree) sum += std::max(0L, p.pss_kb);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "zarvi-translator";
    int settle_seconds = 35;  // the pages wait up to 30 s for the start-up status before they mount
    int samples = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--settle" && i + 1 < argc) {
            settle_seconds = std::atoi(argv[++i]);
        } else if (arg == "--samples" && i + 1 < argc) {
            samples = std::max(1, std::atoi(argv[++i]));
        } else {
            program = arg;
        }
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "memory_bench: needs an X display (see bench/run-memory-bench.sh)\n");
        return 2;
    }

    const pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::printf("program: %s (pid %d)\nwaiting %d s for the pages to settle...\n", program.c_str(), child,
                settle_seconds);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
    if (int status = 0; ::waitpid(child, &status, WNOHANG) == child) {
        std::fprintf(stderr, "memory_bench: the program ended early\n");
        return 1;
    }
    // Every window hidden: start-up showed the main window.
    [[maybe_unused]] const int hidden =
        std::system("xdotool search --onlyvisible --name '^Zarvi Translator$' windowunmap --sync >/dev/null 2>&1");
    std::this_thread::sleep_for(2s);

    // A sample that caught a process between two reads of /proc is not counted.
    std::vector<long> totals;
    std::vector<Process> last;
    std::size_t processes = 0;
    for (int i = 0; i < samples; ++i) {
        auto tree = tree_of(child);
        const bool complete = std::all_of(tree.begin(), tree.end(), [](const Process& p) { return p.pss_kb >= 0; });
        if (complete && tree.size() >= processes) {
            if (tree.size() > processes) totals.clear();
            processes = tree.size();
            totals.push_back(total_of(tree));
            last = std::move(tree);
        }
        std::this_thread::sleep_for(1s);
    }
    if (totals.empty()) {
        std::fprintf(stderr, "memory_bench: no complete sample\n");
        return 1;
    }
    std::printf("\n%-8s %-20s %12s\n", "pid", "process", "PSS (MB)");
    for (const Process& p : last) std::printf("%-8d %-20s %12.1f\n", p.pid, p.name.c_str(), p.pss_kb / 1024.0);
    std::sort(totals.begin(), totals.end());
    std::printf("\nwhole program PSS over %zu samples: min %.1f MB, median %.1f MB, max %.1f MB (target: under 250 MB)\n",
                totals.size(), totals.front() / 1024.0, totals[totals.size() / 2] / 1024.0, totals.back() / 1024.0);

    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return 0;
}
