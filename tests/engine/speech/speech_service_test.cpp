/*
 * Checks a speech service newly built on an in-memory key store and a test database: its timeout
 * is sixty seconds and no session is active.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "engine/speech/speech_service.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

TEST(SpeechServiceTest, ANewServiceAllowsSixtySeconds) {
    testing::TestDatabase database;
    auto service = new_speech_service(std::make_shared<testing::MemorySecretStore>(), database.pool());
    EXPECT_EQ(service->timeout, std::chrono::seconds(60));
    EXPECT_FALSE(service->sessions.has_active_session());
}

}  // namespace
}  // namespace zarvi
