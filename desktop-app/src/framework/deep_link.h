#pragma once
// Links of the program's own URL schemes: found among the start arguments, and registered
// with the desktop as the handler of those schemes (a .desktop entry that declares
// x-scheme-handler/<scheme>, made the user's default in mimeapps.list).

#include <string>
#include <vector>

#include "common/result.h"

namespace quillory::framework {

// The arguments (program name excluded) that are links of one of `schemes` ("quillory:...").
std::vector<std::string> links_in_arguments(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& schemes);

struct SchemeRegistration {
  std::string identifier;    // the entry is "<identifier>.desktop"
  std::string product_name;
  std::string executable;    // absolute path
  std::vector<std::string> schemes;
};

struct DesktopEntryPaths {
  std::string applications_folder;  // $XDG_DATA_HOME/applications
  std::string mimeapps_list;        // $XDG_CONFIG_HOME/mimeapps.list
};

DesktopEntryPaths default_desktop_entry_paths();

// The text of the .desktop entry: the program started with the link as its one argument.
std::string desktop_entry_text(const SchemeRegistration& registration);

// Writes the entry and makes it the default handler of every scheme.
common::Result<void> register_url_schemes(const SchemeRegistration& registration, const DesktopEntryPaths& paths);
// Whether the entry exists and is the default handler of `scheme`.
bool url_scheme_registered(const std::string& scheme, const std::string& identifier, const DesktopEntryPaths& paths);
// Removes the defaults that name the entry, and the entry.
common::Result<void> unregister_url_schemes(const SchemeRegistration& registration, const DesktopEntryPaths& paths);

}  // namespace quillory::framework
