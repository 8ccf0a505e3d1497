#include <gtest/gtest.h>

#include <chrono>

#include "engine/speech/speech_service.hpp"
#include "engine/translation/translation_service.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

// Each new service allows sixty seconds and has a registry of its own: a request that
// begins in one neither replaces nor shows in the other's.
TEST(RequestServiceTest, NewServicesAllowSixtySecondsEachWithItsOwnRegistry) {
    testing::TestDatabase database;
    auto store = std::make_shared<testing::MemorySecretStore>();
    auto translation = new_translation_service(store, database.pool());
    auto speech = new_speech_service(store, database.pool());
    for (const RequestService* service : {static_cast<RequestService*>(translation.get()),
                                          static_cast<RequestService*>(speech.get())}) {
        EXPECT_EQ(service->timeout, std::chrono::seconds(60));
        EXPECT_FALSE(service->sessions.has_active_session());
    }

    const auto spoken = speech->sessions.begin_session();
    const auto translating = translation->sessions.begin_session();
    EXPECT_FALSE(spoken.token.is_cancelled());
    EXPECT_TRUE(speech->sessions.is_current_session(spoken.request_id));
    EXPECT_FALSE(speech->sessions.is_current_session(translating.request_id));
    EXPECT_TRUE(translation->sessions.is_current_session(translating.request_id));
}

}  // namespace
}  // namespace zarvi
