// The memory of a process and every process it started (for the desktop program: WebKit's
// web and network processes), read from /proc/<pid>/smaps_rollup:
//   - PSS, the proportional set size: private pages plus each shared page divided by the
//     number of processes mapping it. Library pages shared with other WebKit processes on
//     the machine count only in part, so the figure drops when other WebKit programs run;
//   - USS, the private pages alone (Private_Clean + Private_Dirty): what ending the
//     process tree would give back now. A library page that another process maps too is
//     not private, so USS also drops while other WebKit processes run;
//   - anonymous memory (heaps, JavaScript, caches): the part that no other program shares,
//     the same whatever else runs.
//   - the footprint: every resident page of the tree counted once, whichever of its
//     processes map it, read from /proc/<pid>/pagemap (needs root for the page frame
//     numbers; -1 without them). Unlike PSS and USS it does not change with what else runs on
//     the machine: a library page counts whole whether or not other programs map it too.
// It also lists the WebKit processes outside the tree, which make PSS smaller.
//
//   memory_bench PID
//
// prints one line of JSON. bench/run-memory-bench.sh drives the program through the
// states it measures and calls this for each sample.
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

struct Memory {
    long pss_kb = -1;
    long uss_kb = -1;
    long anon_kb = -1;
};

Memory memory_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    Memory memory;
    long private_kb = 0;
    bool seen_private = false;
    while (std::getline(in, line)) {
        const auto value = [&](std::size_t prefix) { return std::strtol(line.c_str() + prefix, nullptr, 10); };
        if (line.rfind("Pss:", 0) == 0) memory.pss_kb = value(4);
        if (line.rfind("Anonymous:", 0) == 0) memory.anon_kb = value(10);
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
            private_kb += value(14);
            seen_private = true;
        }
    }
    if (seen_private) memory.uss_kb = private_kb;
    return memory;
}

// Adds the page frame number of every resident page of the process to `frames`; false when
// the pagemap gives none (not root, or the process went away).
bool add_resident_frames(int pid, std::unordered_set<std::uint64_t>& frames) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream smaps(proc + "/smaps");
    std::FILE* pagemap = std::fopen((proc + "/pagemap").c_str(), "rb");
    if (!smaps || pagemap == nullptr) {
        if (pagemap != nullptr) std::fclose(pagemap);
        return false;
    }
    constexpr std::uint64_t page = 4096;
    constexpr std::uint64_t present = std::uint64_t{1} << 63;
    constexpr std::uint64_t frame_bits = (std::uint64_t{1} << 55) - 1;
    bool any_frame = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<std::uint64_t> entries;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's header ("start-end perms ...") and, below it, its resident size: only
        // mappings with resident pages are read from the pagemap (the JavaScript engine
        // reserves gigabytes that it never touches).
        const auto dash = line.find('-');
        if (dash != std::string::npos && line.find(' ') > dash && std::isxdigit(static_cast<unsigned char>(line[0]))) {
            start = std::strtoull(line.c_str(), nullptr, 16);
            end = std::strtoull(line.c_str() + dash + 1, nullptr, 16);
            continue;
        }
        if (line.rfind("Rss:", 0) != 0 || std::strtol(line.c_str() + 4, nullptr, 10) == 0) continue;
        entries.resize((end - start) / page);
        if (std::fseek(pagemap, static_cast<long>(start / page * sizeof(std::uint64_t)), SEEK_SET) != 0) continue;
        const std::size_t read = std::fread(entries.data(), sizeof(std::uint64_t), entries.size(), pagemap);
        for (std::size_t i = 0; i < read; ++i) {
            if ((entries[i] & present) == 0) continue;
            const std::uint64_t frame = entries[i] & frame_bits;
            if (frame == 0) continue;  // frame numbers hidden from this user
            frames.insert(frame);
            any_frame = true;
        }
    }
    std::fclose(pagemap);
    return any_frame;
}

struct Entry {
    int parent = 0;
    std::string name;
};

std::map<int, Entry> processes() {
    std::map<int, Entry> all;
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
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: memory_bench PID\n");
        return 2;
    }
    const int root = std::atoi(argv[1]);
    const auto all = processes();

    std::set<int> tree;
    std::vector<int> pending = {root};
    while (!pending.empty()) {
        const int pid = pending.back();
        pending.pop_back();
        if (!all.contains(pid) || !tree.insert(pid).second) continue;
        for (const auto& [child, entry] : all) {
            if (entry.parent == pid) pending.push_back(child);
        }
    }
    if (tree.empty()) {
        std::fprintf(stderr, "memory_bench: no process %d\n", root);
        return 1;
    }

    nlohmann::json out = {{"pss_kb", 0}, {"uss_kb", 0}, {"complete", true}};
    out["processes"] = nlohmann::json::array();
    out["other_webkit"] = nlohmann::json::array();
    long pss = 0;
    long uss = 0;
    long anon = 0;
    for (const int pid : tree) {
        const Memory memory = memory_of(pid);
        if (memory.pss_kb < 0 || memory.uss_kb < 0) out["complete"] = false;  // it went away meanwhile
        pss += std::max(0L, memory.pss_kb);
        uss += std::max(0L, memory.uss_kb);
        anon += std::max(0L, memory.anon_kb);
        out["processes"].push_back({{"pid", pid},
                                    {"name", all.at(pid).name},
                                    {"pss_kb", memory.pss_kb},
                                    {"uss_kb", memory.uss_kb},
                                    {"anon_kb", memory.anon_kb}});
    }
    std::unordered_set<std::uint64_t> frames;
    bool footprint_known = true;
    for (const int pid : tree) footprint_known = add_resident_frames(pid, frames) && footprint_known;
    out["footprint_kb"] = footprint_known ? static_cast<long>(frames.size() * 4) : -1L;
    out["pss_kb"] = pss;
    out["uss_kb"] = uss;
    out["anon_kb"] = anon;
    for (const auto& [pid, entry] : all) {
        if (!tree.contains(pid) && entry.name.rfind("WebKit", 0) == 0) {
            out["other_webkit"].push_back({{"pid", pid}, {"name", entry.name}});
        }
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
}
