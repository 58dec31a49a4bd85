#pragma once
// What the interface may call of the framework: the framework modules' permission manifests,
// the program's one grant, the table of allowed operations resolved from it (stored already
// resolved), and the authority the framework checks every call against.

#include <memory>
#include <span>
#include <string_view>

#include "framework/authority.h"

namespace quillory::lib {

// The 12 manifests: the core aggregate, the nine core modules, the deep-link and the dialog
// plug-ins. Every operation has an allow- and a deny-permission.
framework::ManifestMap interface_permission_manifests();

// The program's grant: the default sets of the core modules the framework serves (paths,
// events, window, web view, application information), the window's close, minimise, start
// dragging and toggle maximised, and the dialog's confirm, open and save; for the window
// "main" and the program's own pages only.
framework::InterfaceCapability interface_capability();

// The identifiers of the 54 allowed operations: every one is served by the framework.
std::span<const std::string_view> allowed_operation_identifiers();

// The one rule every allowed operation carries: local pages, window "main", no scope.
framework::ResolvedOperationRule main_window_rule();

// The stored allowed table: each identifier with the one rule.
framework::AllowedOperationTable allowed_operation_table();

// The authority: manifests, the allowed table, empty denied and scope tables. The program's
// own commands are checked too, against the same rule: only the main window's pages of the
// program's own origin may call them.
std::shared_ptr<const framework::InterfacePermissionAuthority> make_interface_permission_authority();

}  // namespace quillory::lib
