#include "path_policy/root_by_components.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "path_policy/handle_checks.h"
#include "path_policy/relative_path.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

using namespace std::chrono_literals;

// The components of a path as this platform's parser gives them: "/" for a leading root, then
// the pieces between separators, with empty pieces and "." inside the path dropped.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    components.push_back("/");
    start = 1;
  }
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && !(piece == "." && !components.empty())) components.push_back(piece);
    start = end + 1;
  }
  return components;
}

std::string component_failure_detail(const platform::SystemError& error, std::size_t position, std::size_t count,
                                     bool under_onedrive, std::chrono::nanoseconds spent) {
  std::string text = error.text();
  text.append(" at component ").append(std::to_string(position));
  text.append(" of ").append(std::to_string(count));
  text.append(" underOneDrive=").append(under_onedrive ? "true" : "false");
  text.append(" after ").append(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
  text.append(" ms");
  return text;
}

}  // namespace

common::Result<platform::UniqueFd> open_project_root_by_components(std::string_view absolute_path) {
  auto components = path_components(absolute_path);
  bool anchored = false;
  std::vector<std::string_view> names;
  for (auto component : components) {
    if (component == "/" && !anchored && names.empty()) {
      anchored = true;
      continue;
    }
    if (!anchored || component == "." || component == "..") {
      return common::fail("project_root_lexical_component_invalid");
    }
    auto checked = check_windows_component_name(component, "project_root_windows_component_invalid");
    if (!checked) return std::unexpected(checked.error());
    names.push_back(component);
  }
  if (!anchored) return common::fail("project_root_path_not_absolute");

  auto anchor = platform::open_absolute_directory("/");
  if (!anchor) return common::fail("project_root_anchor_open_failed", anchor.error().text());
  // The anchor comes back path-only; a root handle is a readable folder like every other one.
  auto current = platform::reopen_fd(anchor->get(), platform::Access::read);
  if (!current) return common::fail("project_root_anchor_open_failed", current.error().text());
  anchor->reset();
  if (auto plain = ensure_plain_directory_handle(current->get()); !plain) return std::unexpected(plain.error());

  constexpr auto budget = std::chrono::nanoseconds(12s);
  constexpr auto longest_wait = std::chrono::nanoseconds(250ms);
  auto& clock = platform::clock();
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::directory;
  for (std::size_t index = 0; index < names.size(); ++index) {
    const auto name = names[index];
    const auto first_attempt = clock.now();
    std::chrono::nanoseconds wait = 20ms;
    while (true) {
      auto opened = platform::open_beneath(current->get(), name, options);
      if (opened) {
        *current = std::move(*opened);
        break;
      }
      auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - first_attempt);
      // A synchronising folder can be listed while an open of it still finds nothing: wait for
      // it, but only while a lookup that does not follow links sees the name.
      if (opened.error().kind() == platform::ErrorClass::not_found && spent < budget &&
          platform::read_file_facts_beneath(current->get(), name)) {
        clock.sleep_for(std::min(wait, budget - spent));
        wait = std::min(wait * 2, longest_wait);
        continue;
      }
      return common::fail("project_root_component_open_failed",
                          component_failure_detail(opened.error(), index + 1, names.size(),
                                                   is_under_onedrive_folder(absolute_path), spent));
    }
    if (auto plain = ensure_plain_directory_handle(current->get()); !plain) return std::unexpected(plain.error());
  }
  return std::move(*current);
}

bool is_under_onedrive_folder(std::string_view path) {
  const auto path_parts = path_components(path);
  static constexpr std::array<const char*, 3> variables = {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"};
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const auto folder_parts = path_components(value);
    if (folder_parts.empty() || folder_parts.size() > path_parts.size()) continue;
    if (std::equal(folder_parts.begin(), folder_parts.end(), path_parts.begin())) return true;
  }
  return false;
}

}  // namespace quillory::path_policy
