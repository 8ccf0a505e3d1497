/*
 * Builds the user-facing text of an error by putting a fixed prefix for its kind before the
 * message.
 */
#include "engine/ai/provider_error.hpp"

namespace zarvi::ai {

std::string_view ProviderError::prefix() const {
    switch (kind) {
        case Kind::RequestFailed:
            return "请求失败: ";
        case Kind::ParseError:
            return "解析错误: ";
        case Kind::InvalidApiKey:
            return "API Key 无效: ";
        case Kind::ServiceUnavailable:
            return "服务不可用: ";
        case Kind::Timeout:
            return "请求超时: ";
        case Kind::Cancelled:
            return "请求已取消: ";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about an unhandled kind.
    return {};
}

std::string ProviderError::display() const {
    std::string text(prefix());
    text += message;
    return text;
}

}  // namespace zarvi::ai
