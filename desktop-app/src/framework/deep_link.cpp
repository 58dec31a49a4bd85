#include "framework/deep_link.h"

#include <glib.h>
#include <glib/gstdio.h>

namespace quillory::framework {

namespace {

constexpr const char* kDefaultGroup = "Default Applications";
constexpr const char* kAddedGroup = "Added Associations";

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string entry_name(const std::string& identifier) { return identifier + ".desktop"; }

// Quoting of one Exec argument: inside double quotes, '"', '`', '$' and '\' are escaped, and a
// literal '%' is doubled so it is not read as a field code.
std::string exec_argument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

common::Result<void> save_key_file(GKeyFile* file, const std::string& path) {
  if (char* folder = g_path_get_dirname(path.c_str()); folder != nullptr) {
    g_mkdir_with_parents(folder, 0700);
    g_free(folder);
  }
  GError* error = nullptr;
  if (!g_key_file_save_to_file(file, path.c_str(), &error)) {
    std::string detail = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    return common::fail("deep_link_register_failed", detail);
  }
  return common::ok();
}

GKeyFile* load_key_file(const std::string& path) {
  GKeyFile* file = g_key_file_new();
  g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return file;
}

}  // namespace

std::vector<std::string> links_in_arguments(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string lowered = lower(arguments[i]);
    for (const std::string& scheme : schemes) {
      if (lowered.starts_with(lower(scheme) + ":")) {
        links.push_back(arguments[i]);
        break;
      }
    }
  }
  return links;
}

DesktopEntryPaths default_desktop_entry_paths() {
  return DesktopEntryPaths{std::string(g_get_user_data_dir()) + "/applications",
                           std::string(g_get_user_config_dir()) + "/mimeapps.list"};
}

std::string desktop_entry_text(const SchemeRegistration& registration) {
  GKeyFile* file = g_key_file_new();
  const char* group = "Desktop Entry";
  g_key_file_set_string(file, group, "Type", "Application");
  g_key_file_set_string(file, group, "Name", registration.product_name.c_str());
  std::string exec = exec_argument(registration.executable) + " %u";
  g_key_file_set_string(file, group, "Exec", exec.c_str());
  g_key_file_set_boolean(file, group, "Terminal", FALSE);
  g_key_file_set_boolean(file, group, "NoDisplay", TRUE);
  std::string mime_types;
  for (const std::string& scheme : registration.schemes) mime_types += "x-scheme-handler/" + scheme + ";";
  g_key_file_set_string(file, group, "MimeType", mime_types.c_str());
  gsize length = 0;
  char* data = g_key_file_to_data(file, &length, nullptr);
  std::string text(data, length);
  g_free(data);
  g_key_file_free(file);
  return text;
}

common::Result<void> register_url_schemes(const SchemeRegistration& registration, const DesktopEntryPaths& paths) {
  std::string entry_path = paths.applications_folder + "/" + entry_name(registration.identifier);
  std::string text = desktop_entry_text(registration);
  g_mkdir_with_parents(paths.applications_folder.c_str(), 0700);
  GError* error = nullptr;
  if (!g_file_set_contents(entry_path.c_str(), text.c_str(), static_cast<gssize>(text.size()), &error)) {
    std::string detail = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    return common::fail("deep_link_register_failed", detail);
  }
  GKeyFile* list = load_key_file(paths.mimeapps_list);
  std::string name = entry_name(registration.identifier);
  for (const std::string& scheme : registration.schemes) {
    std::string key = "x-scheme-handler/" + scheme;
    g_key_file_set_string(list, kDefaultGroup, key.c_str(), name.c_str());
    std::string added = name + ";";
    g_key_file_set_string(list, kAddedGroup, key.c_str(), added.c_str());
  }
  auto saved = save_key_file(list, paths.mimeapps_list);
  g_key_file_free(list);
  return saved;
}

bool url_scheme_registered(const std::string& scheme, const std::string& identifier, const DesktopEntryPaths& paths) {
  std::string name = entry_name(identifier);
  if (!g_file_test((paths.applications_folder + "/" + name).c_str(), G_FILE_TEST_IS_REGULAR)) return false;
  GKeyFile* list = load_key_file(paths.mimeapps_list);
  std::string key = "x-scheme-handler/" + scheme;
  char* value = g_key_file_get_string(list, kDefaultGroup, key.c_str(), nullptr);
  bool registered = value != nullptr && name == value;
  g_free(value);
  g_key_file_free(list);
  return registered;
}

common::Result<void> unregister_url_schemes(const SchemeRegistration& registration, const DesktopEntryPaths& paths) {
  std::string name = entry_name(registration.identifier);
  GKeyFile* list = load_key_file(paths.mimeapps_list);
  bool changed = false;
  for (const std::string& scheme : registration.schemes) {
    std::string key = "x-scheme-handler/" + scheme;
    for (const char* group : {kDefaultGroup, kAddedGroup}) {
      char* value = g_key_file_get_string(list, group, key.c_str(), nullptr);
      if (value != nullptr && (name == value || name + ";" == value)) {
        g_key_file_remove_key(list, group, key.c_str(), nullptr);
        changed = true;
      }
      g_free(value);
    }
  }
  common::Result<void> saved = common::ok();
  if (changed) saved = save_key_file(list, paths.mimeapps_list);
  g_key_file_free(list);
  std::string entry_path = paths.applications_folder + "/" + name;
  g_remove(entry_path.c_str());
  return saved;
}

}  // namespace quillory::framework
