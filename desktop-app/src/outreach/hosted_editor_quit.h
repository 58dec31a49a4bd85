#pragma once
// The hosted engine editor closed when the application quits.

#include "framework/app.h"

namespace quillory::outreach {

// At exit: closes the hosted engine editor with the reason "quit" when one is hosted. This build
// hosts no engine editor, so there is nothing to close.
void close_hosted_editor_on_quit(const framework::AppHandle& app);

}  // namespace quillory::outreach
