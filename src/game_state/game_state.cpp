/*
 * Builds a snapshot with every field at its default except the reason.
 */
#include "game_state/game_state.hpp"

namespace corvane::game_state {

GameState empty_game_state(std::string_view reason) {
    GameState state;
    state.reason = std::string(reason);
    return state;
}

}  // namespace corvane::game_state
