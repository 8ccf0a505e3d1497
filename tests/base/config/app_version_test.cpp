#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/config/app_version.hpp"

namespace zarvi::config {
namespace {

nlohmann::json read_json(const char* path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    return nlohmann::json::parse(in, nullptr, false);
}

// The front end's package carries the version the build is made from (cmake/AppVersion.cmake).
TEST(AppVersion, TheFrontEndPackageHasTheBuildsVersion) {
    EXPECT_EQ(read_json(ZARVI_FRONTEND_PACKAGE).value("version", ""), app_version);
    const auto lock = read_json(ZARVI_FRONTEND_PACKAGE_LOCK);
    EXPECT_EQ(lock.value("version", ""), app_version);
    EXPECT_EQ(lock["packages"][""].value("version", ""), app_version);
}

}  // namespace
}  // namespace zarvi::config
