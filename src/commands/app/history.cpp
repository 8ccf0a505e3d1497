/*
 * Answers the history commands by running one repository query each on the shared database and
 * turning the outcome into JSON. A failed query keeps only its message, which is wrapped as a
 * database CommandError.
 */
#include "commands/app.hpp"

#include "storage/repositories/history.hpp"

namespace zarvi::commands {

AppCommandResult get_history_page(const EngineServices& services, std::int64_t limit, std::int64_t offset) {
    auto rows = query_history_page(services.db, limit, offset);
    if (!rows) return std::unexpected(from_database_error(rows.error().message));
    // Made an array explicitly, so that a page without rows is answered as [] and not as null.
    auto page = nlohmann::ordered_json::array();
    for (const auto& entry : *rows) page.push_back(to_json(entry));
    return page;
}

AppCommandResult get_history_stats(const EngineServices& services) {
    auto stats = query_history_stats(services.db);
    if (!stats) return std::unexpected(from_database_error(stats.error().message));
    return to_json(*stats);
}

AppCommandResult delete_history_entry(const EngineServices& services, std::int64_t id) {
    auto deleted = delete_history_by_id(services.db, id);
    // This tests whether the query ran; whether a row was deleted is the value inside.
    if (!deleted) return std::unexpected(from_database_error(deleted.error().message));
    return *deleted;
}

AppCommandResult clear_history(const EngineServices& services) {
    auto deleted = delete_all_history(services.db);
    if (!deleted) return std::unexpected(from_database_error(deleted.error().message));
    return *deleted;
}

}  // namespace zarvi::commands
