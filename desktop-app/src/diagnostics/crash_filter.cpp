#include "diagnostics/crash_filter.h"

#include "diagnostics/fault_records.h"
#include "platform/fatal_signals.h"

namespace quillory::diagnostics {

void install_crash_exception_filter() { platform::install_fatal_signal_record(); }

void arm_crash_exception_filter(const std::filesystem::path& folder) {
  platform::arm_fatal_signal_record((folder / kLastCrashFileName).string());
}

}  // namespace quillory::diagnostics
