#include "update/installer_check.h"

#include <filesystem>
#include <system_error>

#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/process.h"

namespace quillory::update {

namespace {

struct CheckOutcome {
  int code = kInstallerCheckVerified;
  std::string text;
};

std::optional<std::filesystem::path> installed_resource_folder() {
  auto executable = platform::current_executable_path();
  if (!executable) return std::nullopt;
  std::error_code error;
  std::filesystem::path path = std::filesystem::canonical(*executable, error);
  if (error) return std::nullopt;
  if (!path.has_parent_path()) return std::nullopt;
  return path.parent_path() / kInstalledResourceFolderName;
}

// The installed resources are proved against the program's own inventory of them; a build that
// carries no inventory can prove nothing and says so.
CheckOutcome check_installed_resources(const std::filesystem::path& folder) {
  auto opened = platform::open_absolute_directory(folder.string());
  if (!opened) {
    if (opened.error().kind() == platform::ErrorClass::not_found) {
      return {kInstallerCheckTreeMissing, "installer_check_tree_missing"};
    }
    return {kInstallerCheckFailed, "pinned_windows_installed_resources_open_failed:" + opened.error().text()};
  }
  return {kInstallerCheckFailed, "pinned_windows_installed_resources_inventory_unavailable"};
}

void write_result_file(const std::string& path, std::string_view text) {
  std::filesystem::path target(path);
  if (!target.has_filename()) return;
  std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code error;
  parent = std::filesystem::absolute(parent, error);
  if (error) return;
  auto folder = platform::open_absolute_directory(parent.string());
  if (!folder) return;
  platform::OpenOptions options;
  options.access = platform::Access::write;
  options.disposition = platform::Disposition::open_or_create;
  options.kind = platform::EntryKind::non_directory;
  options.mode = 0644;
  auto file = platform::open_beneath(folder->get(), target.filename().string(), options);
  if (!file) return;
  (void)platform::truncate_fd(file->get(), 0);
  (void)platform::write_all(file->get(), std::as_bytes(std::span(text.data(), text.size())));
}

std::string field_value(std::string_view rest, std::string_view key) {
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(':', start);
    std::string_view segment = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.size() > key.size() && segment.starts_with(key) && segment[key.size()] == '=') {
      return std::string(segment.substr(key.size() + 1));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return "none";
}

}  // namespace

std::string installer_check_summary(std::string_view text) {
  std::string_view rest = text;
  constexpr std::string_view kPrefix = "pinned_windows_installed_resources_";
  if (rest.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
  std::string summary;
  std::optional<std::string_view> label;
  if (rest.starts_with("inventory_mismatch:")) {
    label = "";
    rest.remove_prefix(std::string_view("inventory_mismatch:").size());
  } else if (rest.starts_with("directory_inventory_mismatch:")) {
    label = "dir_";
    rest.remove_prefix(std::string_view("directory_inventory_mismatch:").size());
  }
  if (label) {
    summary = std::string(*label) + "missing=" + field_value(rest, "missing") + ":unexpected=" +
              field_value(rest, "unexpected") + ":found=" + field_value(rest, "found") +
              ":expected=" + field_value(rest, "expected");
  } else {
    summary = std::string(rest);
  }
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < summary.size() && characters < 120; ++characters) {
    unsigned char c = static_cast<unsigned char>(summary[i]);
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length == 1) {
      bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == '_';
      out.push_back(c == '\\' ? '/' : kept ? static_cast<char>(c) : '_');
    } else {
      out.push_back('_');
    }
    i += length;
  }
  return out;
}

std::optional<int> installer_check_mode_for(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return std::nullopt;
  if (arguments[1] == kInstallerCheckOption) {
    std::optional<std::string> result_path;
    if (arguments.size() > 2) result_path = arguments[2];
    CheckOutcome outcome;
    if (auto folder = installed_resource_folder()) {
      outcome = check_installed_resources(*folder);
    } else {
      outcome = {kInstallerCheckUnlocated, "installer_check_location_unavailable"};
    }
    if (result_path) write_result_file(*result_path, installer_check_summary(outcome.text));
    return outcome.code;
  }
  if (arguments[1] == kInstallerLinkOption) {
    if (arguments.size() < 4 || !std::filesystem::path(arguments[2]).is_absolute()) return kInstallerCheckUnlocated;
    // Linking needs the inventory of installed resources, which this build does not carry.
    return kInstallerCheckUnlocated;
  }
  return std::nullopt;
}

std::optional<int> installer_check_mode() { return installer_check_mode_for(platform::process_arguments()); }

}  // namespace quillory::update
