// A small program that takes the lease on its own executable and reports what the lease says
// after an action on that executable. The lease tests copy it, run the copy and read the report.
//
//   lease_probe <report-file> verify               acquire, then verify
//   lease_probe <report-file> replace <file>       acquire, rename <file> over the executable, verify
//   lease_probe <report-file> touch                acquire, move the executable's write time, verify
//   lease_probe <report-file> poison               acquire, poison the verification lock, verify
//   lease_probe <report-file> authority            acquire, read the update process authority

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/executable_lease.h"

namespace {

std::string outcome(const quillory::common::Result<quillory::lib::ExecutableLeaseSnapshot>& result) {
  return result ? std::string("ok") : result.error().text();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ofstream report(argv[1]);
  const std::string action = argv[2];
  auto lease = quillory::lib::acquire_current_executable_lease();
  if (!lease) {
    report << "acquire=" << lease.error().text() << "\n";
    return 0;
  }
  auto& held = **lease;
  report << "acquire=ok\n";
  report << "canonical=" << held.canonical_path() << "\n";
  report << "digest=" << held.content_digest() << "\n";
  report << "architecture=" << held.architecture() << "\n";
  std::error_code ignored;
  if (action == "replace" && argc > 3) {
    std::filesystem::rename(argv[3], held.canonical_path(), ignored);
    report << "renamed=" << (ignored ? ignored.message() : "ok") << "\n";
  } else if (action == "touch") {
    const auto before = std::filesystem::last_write_time(held.canonical_path(), ignored);
    std::filesystem::last_write_time(held.canonical_path(), before + std::chrono::hours(1), ignored);
  } else if (action == "poison") {
    quillory::lib::poison_executable_lease_for_test(held);
  } else if (action == "authority") {
    auto authority = quillory::lib::read_update_process_authority(held);
    if (!authority) {
      report << "authority=" << authority.error().text() << "\n";
    } else {
      report << "authority=ok\n";
      report << "pid=" << authority->process_id << "\n";
      report << "identity_pid=" << authority->process.process_id << "\n";
      report << "start=" << authority->process.start_identity << "\n";
    }
    return 0;
  }
  report << "verify=" << outcome(quillory::lib::verify_current_executable_lease(held)) << "\n";
  return 0;
}
