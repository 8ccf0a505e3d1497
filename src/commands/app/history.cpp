#include "commands/app.hpp"

#include "storage/repositories/history.hpp"

namespace zarvi::commands {

AppCommandResult get_history_page(const AppState& state, std::int64_t limit, std::int64_t offset) {
    auto rows = query_history_page(state.db, limit, offset);
    if (!rows) return std::unexpected(from_database_error(rows.error().message));
    auto page = nlohmann::ordered_json::array();
    for (const auto& entry : *rows) page.push_back(to_json(entry));
    return page;
}

AppCommandResult get_history_stats(const AppState& state) {
    auto stats = query_history_stats(state.db);
    if (!stats) return std::unexpected(from_database_error(stats.error().message));
    return to_json(*stats);
}

AppCommandResult delete_history_entry(const AppState& state, std::int64_t id) {
    auto deleted = delete_history_by_id(state.db, id);
    if (!deleted) return std::unexpected(from_database_error(deleted.error().message));
    return *deleted;
}

AppCommandResult clear_history(const AppState& state) {
    auto deleted = delete_all_history(state.db);
    if (!deleted) return std::unexpected(from_database_error(deleted.error().message));
    return *deleted;
}

}  // namespace zarvi::commands
