#include "platform/windows/win32_process_control.hpp"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_roles.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

std::vector<std::wstring> split(const std::wstring& line) {
    int count = 0;
    wchar_t** parts = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(parts, parts + count);
    ::LocalFree(parts);
    return out;
}

TEST(QuoteCommandLine, SplitsBackIntoTheSameArguments) {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"C:\\prog.exe", L"plain"},
        {L"C:\\Program Files\\prog.exe", L"two words", L""},
        {L"C:\\prog.exe", L"say \"hi\"", L"trailing\\", L"dir with space\\", L"a\\\\\"b"},
        {L"C:\\prog.exe", L"译文", L"\t", L"\\\\server\\share"},
    };
    for (const auto& parts : cases) EXPECT_EQ(split(quote_command_line(parts)), parts) << quote_command_line(parts);
}

TEST(Win32ProcessControl, RestartStartsTheProgramAgainWithItsArguments) {
    const auto file = std::filesystem::temp_directory_path() / (zarvi::windows_tests::unique_name("restart") + ".txt");
    std::filesystem::remove(file);
    const auto first = zarvi::windows_tests::run_self({"restart", file.string(), "--flag", "two words"});
    EXPECT_EQ(first.exit_code, 0);  // the first generation ends with 0 after starting the next

    std::vector<std::string> lines;
    ASSERT_TRUE(zarvi::windows_tests::eventually([&] {
        lines.clear();
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines.size() == 2;
    })) << lines.size();
    const auto expected = nlohmann::json(std::vector<std::string>{"--flag", "two words"}).dump();
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(lines[1], expected);
    ::Sleep(200);  // the second generation has written and is ending
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace zarvi::platform::windows
