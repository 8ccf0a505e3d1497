/*
 * Tests how a program is started again: the quoting of its command line, the environment block it
 * is given, and a real restart. For the last, a child of this executable restarts itself, and each
 * generation writes one line to a file that the test then reads. The first line shows what the
 * original process had, the second what reached its successor.
 */
#include "platform/windows/win32_process_control.hpp"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_roles.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

// Splits with the system's own parser, so the quoting is checked against what Windows programs
// get. The array and its strings are one allocation, which is why they are copied before it is
// freed.
std::vector<std::wstring> split(const std::wstring& line) {
    int count = 0;
    wchar_t** parts = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(parts, parts + count);
    ::LocalFree(parts);
    return out;
}

TEST(QuoteCommandLine, SplitsBackIntoTheSameArguments) {
    // Backslashes matter only before a quote. The argument ending in "space\" needs quotes for its
    // blanks, and its last backslash must be doubled or it would escape the closing quote. In the
    // last argument of that line, two backslashes and a quote become five backslashes and a quote.
    const std::vector<std::vector<std::wstring>> cases = {
        {L"C:\\prog.exe", L"plain"},
        {L"C:\\Program Files\\prog.exe", L"two words", L""},
        {L"C:\\prog.exe", L"say \"hi\"", L"trailing\\", L"dir with space\\", L"a\\\\\"b"},
        {L"C:\\prog.exe", L"译文", L"\t", L"\\\\server\\share"},
    };
    for (const auto& parts : cases) EXPECT_EQ(split(quote_command_line(parts)), parts) << quote_command_line(parts);
}

// The lines that the two generations of a restarting child wrote to the file, once both have.
std::vector<std::string> lines_of_both_generations(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    (void)zarvi::windows_tests::eventually([&] {
        // Each poll reads the file from the start, as it may have been half written before. When
        // time runs out the lines found so far are returned, so callers check the number.
        lines.clear();
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines.size() == 2;
    });
    return lines;
}

TEST(Win32ProcessControl, RestartStartsTheProgramAgainWithItsArguments) {
    const auto file = std::filesystem::temp_directory_path() / (zarvi::windows_tests::unique_name("restart") + ".txt");
    // Lines left from an earlier run would be counted as a generation.
    std::filesystem::remove(file);
    const auto first = zarvi::windows_tests::run_self({"restart", file.string(), "--flag", "two words"});
    EXPECT_EQ(first.exit_code, 0);  // the first generation ends with 0 after starting the next

    const std::vector<std::string> lines = lines_of_both_generations(file);
    ASSERT_EQ(lines.size(), 2u);
    const auto expected = nlohmann::json(std::vector<std::string>{"--flag", "two words"}).dump();
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(lines[1], expected);
    ::Sleep(200);  // the second generation has written and is ending
    std::filesystem::remove(file);
}

// The entries of an environment block, in order.
std::vector<std::wstring> entries_of(const std::wstring& block) {
    std::vector<std::wstring> entries;
    // Each entry ends with a null and an empty entry ends the block. In "A=1\0B=2\0\0" the entries
    // start at 0 and 4, and the null at 8 stops the loop.
    for (std::size_t at = 0; at < block.size() && block[at] != L'\0'; at = block.find(L'\0', at) + 1) {
        entries.emplace_back(block.c_str() + at);
    }
    return entries;
}

TEST(EnvironmentBlockWith, AddedEntriesReplaceTheirNameWhateverItsCase) {
    constexpr wchar_t given[] = L"=C:=C:\\work\0Path=C:\\bin\0ZARVI_PROBE=stale\0ZARVI_PROBE_FILE=kept\0";  // and its final null
    // Takes the length from the array, since the text would otherwise end at the first null inside
    // it.
    const std::wstring base(given, std::size(given));
    const char* added[] = {"zarvi_probe=handed 译"};
    const std::wstring block = environment_block_with(base.c_str(), added);
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0')) << "closed by an empty entry";
    // The stale entry goes although its name differs in case, while ZARVI_PROBE_FILE stays: whole
    // names are compared, not their beginnings. The entry that starts with an equals sign is kept
    // as well.
    EXPECT_EQ(entries_of(block),
              (std::vector<std::wstring>{L"=C:=C:\\work", L"Path=C:\\bin", L"ZARVI_PROBE_FILE=kept", L"zarvi_probe=handed 译"}));
    // The byte 0xFF cannot occur in UTF-8, and one such entry makes the whole block empty.
    const char* not_utf8[] = {"ZARVI_PROBE=\xff"};
    EXPECT_TRUE(environment_block_with(base.c_str(), not_utf8).empty());
}

// The new process alone gets what the restart hands it; the rest of the environment goes on.
TEST(Win32ProcessControl, RestartHandsTheNewProcessItsEntries) {
    const auto file = std::filesystem::temp_directory_path() / (zarvi::windows_tests::unique_name("handoff") + ".txt");
    std::filesystem::remove(file);
    const auto first = zarvi::windows_tests::run_self({"restart-handoff", file.string()});
    EXPECT_EQ(first.exit_code, 0);

    const std::vector<std::string> lines = lines_of_both_generations(file);
    ASSERT_EQ(lines.size(), 2u);
    // The count of 1 in both generations shows that the new value replaced the old entry and was
    // not put beside it.
    EXPECT_EQ(nlohmann::json::parse(lines[0]), (nlohmann::json{{"probe", "stale"}, {"entries", 1}, {"kept", "kept"}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1]),
              (nlohmann::json{{"probe", "handed 译"}, {"entries", 1}, {"kept", "kept"}}));
    ::Sleep(200);  // the second generation has written and is ending
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace zarvi::platform::windows
