#include "coding_agents/sign_in_page_mode.h"

#include <cstddef>
#include <filesystem>
#include <span>

#include "platform/file_ops.h"
#include "platform/process.h"

namespace quillory::coding_agents {

std::optional<std::string> first_sign_in_address_argument(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("https://") && !argument.starts_with("http://")) continue;
    bool plain = true;
    for (unsigned char c : argument) plain = plain && c > 0x20 && c != 0x7F;
    if (plain) return argument;
  }
  return std::nullopt;
}

std::optional<int> claude_code_sign_in_page_mode_for(const std::vector<std::string>& arguments,
                                                     const std::optional<std::string>& page_file) {
  if (!page_file) return std::nullopt;
  std::optional<std::string> found = first_sign_in_address_argument(arguments);
  if (!found) return 1;
  const std::string& address = *found;
  std::filesystem::path page(*page_file);
  if (!page.is_absolute() || !page.has_filename()) return 1;
  auto folder = platform::open_absolute_directory(page.parent_path().string());
  if (!folder) return 1;
  const std::string name = page.filename().string();
  const std::string temporary = name + ".part";
  platform::OpenOptions options;
  options.access = platform::Access::write;
  options.disposition = platform::Disposition::create_new;
  options.mode = 0600;
  auto file = platform::open_beneath(folder->get(), temporary, options);
  if (!file) return 1;
  auto bytes = std::as_bytes(std::span(address.data(), address.size()));
  if (!platform::write_all(file->get(), bytes)) return 1;
  file->reset();
  if (!platform::rename_beneath(folder->get(), temporary, folder->get(), name, false)) return 1;
  return 0;
}

std::optional<int> claude_code_sign_in_page_mode() {
  auto page_file = platform::environment_value(kSignInPageVariable);
  if (!page_file) return std::nullopt;
  return claude_code_sign_in_page_mode_for(platform::process_arguments(), page_file);
}

}  // namespace quillory::coding_agents
