#pragma once
// What a finished director turn leaves for the user: its tip and note (checked on the way in
// and out), and the sentence shown when it fails, from the compiled-in catalogue
// "director-failure-messages.json".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::local_state {

// A tip is an object with non-blank string members "headline" and "body"; a note the same with
// "title" in place of "headline". Other members are kept.
// The stored text (compact JSON, keys sorted), or none for anything that is not a valid tip.
[[nodiscard]] std::optional<std::string> normalize_turn_tip(const std::optional<nlohmann::json>& value);
[[nodiscard]] std::optional<std::string> normalize_turn_note(const std::optional<nlohmann::json>& value);
// The stored tip or note as JSON, or none when the text does not parse or is not valid.
[[nodiscard]] std::optional<nlohmann::json> read_turn_tip(std::string_view stored);
[[nodiscard]] std::optional<nlohmann::json> read_turn_note(std::string_view stored);

// The catalogue: sections mapping public failure codes to sentences. Parsed once; a catalogue
// that does not parse is a defect of the build and ends the program.
[[nodiscard]] const nlohmann::json& director_failure_messages();

// "local_director_connected_account_" + the rest of a "local_director_" code, when the
// catalogue's "directorConnectedAccount" section holds it.
[[nodiscard]] std::optional<std::string> connected_account_failure_code(std::string_view code);

inline constexpr std::size_t kDirectorMessageMaxBytes = 20'000;

// The sentence shown for a failure code (details after ':' or ';' ignored); the
// "local_director_unavailable" sentence for unknown codes. With `check_message_length`, the
// code "director_message_invalid" and a message above 20,000 bytes give the too-long sentence.
[[nodiscard]] std::string director_failure_sentence(std::string_view code, bool check_message_length,
                                                    std::size_t trimmed_message_bytes);

}  // namespace quillory::local_state
