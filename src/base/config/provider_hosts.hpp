/*
 * Names the API hosts as bare host names, without scheme, port or path, so code that builds a URL
 * from one has to add those parts.
 */
#pragma once

#include <string_view>

namespace zarvi::config {

// The public API hosts of the remote presets.
inline constexpr std::string_view zhipu_api_host = "open.bigmodel.cn";
inline constexpr std::string_view openai_api_host = "api.openai.com";
inline constexpr std::string_view deepseek_api_host = "api.deepseek.com";
inline constexpr std::string_view xiaomi_api_host = "api.xiaomimimo.com";
inline constexpr std::string_view minimax_api_host = "api.minimax.io";
inline constexpr std::string_view moonshot_api_host = "api.moonshot.cn";
inline constexpr std::string_view claude_api_host = "api.anthropic.com";

}  // namespace zarvi::config
