#include "director/coordinator_failure.h"

#include <iostream>
#include <vector>

#include "coding_agents/refusals.h"
#include "local_state/turn_records.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "turn_records/envelopes.h"

namespace quillory::director {
namespace {

namespace tr = turn_records;

constexpr std::string_view kUnavailable = "local_director_unavailable";

std::uint64_t report_size(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == std::string_view::npos) return 0;
  auto dir = platform::open_absolute_directory(slash == 0 ? std::string("/") : std::string(path.substr(0, slash)));
  if (!dir) return 0;
  auto facts = platform::read_file_facts_beneath(dir->get(), path.substr(slash + 1));
  if (!facts) return 0;
  return facts->size;
}

// The failure the envelope itself gives, or the fault word that replaces it.
DirectorFailure failure_from_envelope(std::string_view output, const tr::CoordinatorFailureEnvelope& envelope) {
  std::string code(envelope.code_text());
  if (envelope.refusal_text && coding_agents::classify_claude_code_refusal(*envelope.refusal_text) &&
      code.starts_with("local_director_claude_code_")) {
    code = "local_director_claude_code_plan_required";
  }
  DirectorFailure failure;
  if (envelope.lifecycle_disposition == tr::CoordinatorLifecycleDisposition::close) {
    if (code != kUnavailable) return coordinator_stream_fault_failure(output, "close_disposition_unexpected_code");
    failure.close = true;
  }
  failure.code = code;
  if (envelope.diagnostic_code.has_value() != envelope.phase.has_value()) {
    return coordinator_stream_fault_failure(output, "diagnostic_invalid");
  }
  if (envelope.diagnostic_code) {
    if (!is_word(*envelope.diagnostic_code, 128) || !is_known_failure_phase(*envelope.phase)) {
      return coordinator_stream_fault_failure(output, "diagnostic_invalid");
    }
    failure.diagnostic = envelope.diagnostic_code;
    failure.phase = envelope.phase;
  }
  if (envelope.retry_at_utc) {
    if (code != "local_director_usage_limit_reached" || !is_retry_at_utc(*envelope.retry_at_utc)) {
      return coordinator_stream_fault_failure(output, "retry_at_invalid");
    }
    failure.retry_at = envelope.retry_at_utc;
  }
  if (envelope.silence) failure.silence = silence_evidence_json(*envelope.silence);
  return failure;
}

}  // namespace

DirectorFailure map_coordinator_failure_code(std::string_view captured_stderr, std::uint64_t stdout_bytes,
                                             std::uint32_t exit_code, std::string_view report_path) {
  const std::string exit_text = std::to_string(exit_code);
  if (captured_stderr.empty()) {
    DirectorFailure failure;
    failure.code = kUnavailable;
    failure.diagnostic = "no_output_exit_" + exit_text;
    failure.phase = "after_coordinator";
    std::cerr << (std::string(kUnavailable) + ":" + *failure.diagnostic + ":stdout_bytes=" +
                  std::to_string(stdout_bytes) + ":report_bytes=" + std::to_string(report_size(report_path)) +
                  ":report=" + std::string(report_path) + "\n")
              << std::flush;
    return failure;
  }
  DirectorFailure failure;
  const std::size_t last_newline = captured_stderr.rfind('\n');
  if (last_newline == std::string_view::npos) {
    failure = coordinator_stream_fault_failure(captured_stderr, "unterminated");
  } else {
    // Complete lines only: what follows the last line feed is never a candidate.
    std::vector<std::string_view> lines;
    const std::string_view complete = captured_stderr.substr(0, last_newline);
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = complete.find('\n', start);
      lines.push_back(complete.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    std::optional<std::string_view> found;
    for (std::size_t i = lines.size(); i-- > 0;) {
      if (is_coordinator_failure_line(lines[i])) {
        found = lines[i];
        break;
      }
    }
    const std::string_view last_line = lines.back();
    if (!found) {
      if (captured_stderr.back() != '\n') {
        failure = coordinator_stream_fault_failure(captured_stderr, "unterminated");
      } else if (last_line.size() > tr::kEnvelopeLineMaxBytes) {
        failure = coordinator_stream_fault_failure(captured_stderr, "over_line_limit");
      } else if (!is_utf8(last_line)) {
        failure = coordinator_stream_fault_failure(captured_stderr, "not_utf8");
      } else if (auto described = describe_coordinator_last_line(captured_stderr)) {
        failure = coordinator_stream_fault_failure(captured_stderr, *described);
      } else {
        failure = coordinator_stream_fault_failure(captured_stderr, "unparseable_envelope");
      }
    } else {
      auto envelope = tr::read_coordinator_failure_envelope(*found);
      if (!envelope) {
        failure = coordinator_stream_fault_failure(captured_stderr, "unparseable_envelope");
      } else {
        failure = failure_from_envelope(captured_stderr, *envelope);
      }
    }
  }
  if (exit_code != 0 && failure.diagnostic &&
      (*failure.diagnostic == "not_utf8" || *failure.diagnostic == "unterminated" ||
       *failure.diagnostic == "over_line_limit" || *failure.diagnostic == "unparseable_envelope")) {
    failure.diagnostic->append("_exit_").append(exit_text);
    failure.phase = "after_coordinator";
  }
  return failure;
}

DirectorFailure apply_connected_account_code(DirectorFailure failure) {
  if (auto variant = local_state::connected_account_failure_code(failure.code)) failure.code = std::move(*variant);
  return failure;
}

std::string format_director_failure_detail(const DirectorFailure& failure) {
  std::string out = failure.code;
  if (failure.diagnostic && failure.phase) out.append(";diagnostic=").append(*failure.diagnostic).append(";phase=").append(*failure.phase);
  if (failure.retry_at) out.append(";retryAt=").append(*failure.retry_at);
  return out;
}

}  // namespace quillory::director
