#pragma once
// The application context the framework starts from, built from the program's compiled-in
// configuration, permission tables and interface files; and the stored configuration
// documents, which start-up reads before the context exists.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/context.h"

namespace quillory::lib {

// The Windows overlay and the base document, verbatim, back to back (the overlay first).
struct EmbeddedConfigurationDocuments {
  static std::string_view text();
  static std::size_t overlay_length();
  static std::string_view overlay();
  static std::string_view base();
};

// A top-level text member of the stored documents: the overlay's, or the base's when the
// overlay lacks it; nullopt when neither has it as text.
std::optional<std::string> read_stored_configuration_text(std::string_view key);

// The compiled-in identifier ("com.quillory.desktop").
std::string_view application_identifier();

// The configuration's window entry labelled "main" (the framework builds the main window from
// it, also when it is made again); nullopt when the configuration has none.
std::optional<framework::WindowConfig> main_window_config_entry();

// The 16 x 16 RGBA default window icon (1,024 bytes of constant data).
std::span<const std::uint8_t> default_window_icon();

// Builds the context. Every value is fixed when the program is built and checked by the build,
// so this cannot fail in a correct program; a broken constant ends the process with
// "generated_context_invalid:<what>" on standard error.
framework::ApplicationContext generate_app_context();

}  // namespace quillory::lib
