#include "outreach/hosted_editor_quit.h"

namespace quillory::outreach {

void close_hosted_editor_on_quit(const framework::AppHandle&) {}

}  // namespace quillory::outreach
