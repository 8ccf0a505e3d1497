// Start-up must fail quickly, with a telling text, when no Secret Service can be reached.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/linux/system_secret_store.hpp"

namespace zarvi {
namespace {

using namespace std::chrono_literals;

// Opens the store in this (child) process and reports its failure text on standard error.
[[noreturn]] void open_and_report() {
    const auto opened = open_secret_store();
    std::fprintf(stderr, "outcome: %s\n", opened ? "opened" : opened.error().c_str());
    std::fflush(stderr);
    std::_Exit(opened ? 1 : 0);  // no exit handlers: the leak checker has no say in the verdict
}

// Each case changes the environment of a child process only, before anything there has
// touched D-Bus, so the real session of the developer is never involved.
class NoSessionBus : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(NoSessionBus, DeadBusSocket) {
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarvi-test/bus", 1);
            open_and_report();
        },
        ::testing::ExitedWithCode(0), "outcome: 系统安全存储不可用: .+");
}

TEST_F(NoSessionBus, NoBusAddressAndNoDisplay) {
    EXPECT_EXIT(
        {
            // No address, no user bus under XDG_RUNTIME_DIR, and no X display to autolaunch a bus on.
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::setenv("XDG_RUNTIME_DIR", "/nonexistent/zarvi-test", 1);
            open_and_report();
        },
        ::testing::ExitedWithCode(0), "outcome: 系统安全存储不可用: .+");
}

bool in_bus_only_session() {
    const char* session = std::getenv("ZARVI_TEST_SECRET_SESSION");
    return session != nullptr && std::string_view(session) == "bus-only";
}

// These need the private session bus without a Secret Service of run_with_keyring.sh --no-keyring.
class BusWithoutSecretService : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_bus_only_session()) {
            GTEST_SKIP() << "runs only inside tests/platform/linux/run_with_keyring.sh --no-keyring";
        }
    }
};

TEST_F(BusWithoutSecretService, NobodyOwnsTheName) {
    const auto opened = open_secret_store();
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("系统安全存储不可用: ")) << opened.error();
    EXPECT_NE(opened.error().find("org.freedesktop.secrets"), std::string::npos) << opened.error();
}

// Swallows every method call addressed to this connection, as a hung service would.
GDBusMessage* drop_method_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

TEST_F(BusWithoutSecretService, AServiceThatNeverAnswersIsGivenUpOn) {
    GError* error = nullptr;
    GDBusConnection* hung = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(hung, nullptr) << error->message;
    g_dbus_connection_add_filter(hung, drop_method_calls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        hung, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    guint32 granted = 0;
    g_variant_get(reply, "(u)", &granted);
    g_variant_unref(reply);
    ASSERT_EQ(granted, 1u);  // primary owner

    const auto probed = probe_secret_service(300ms);
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), "Secret Service 在 300 毫秒内没有响应");

    g_dbus_connection_close_sync(hung, nullptr, nullptr);
    g_object_unref(hung);
}

}  // namespace
}  // namespace zarvi
