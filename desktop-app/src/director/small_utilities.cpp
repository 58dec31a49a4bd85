#include "director/small_utilities.h"

#include <iostream>

namespace quillory::director {

namespace {

std::uint64_t whole_ms(PhaseTimer::Clock::duration duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool same_ascii_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void mark_phase(PhaseTimer& timer, std::string_view name) {
  const auto now = PhaseTimer::Clock::now();
  timer.phases.emplace_back(name, whole_ms(now - timer.last_mark));
  timer.last_mark = now;
}

std::optional<std::string> slow_phases_line(const PhaseTimer& timer, std::string_view label,
                                            std::chrono::milliseconds threshold, std::chrono::milliseconds elapsed) {
  if (elapsed < threshold) return std::nullopt;
  std::string line = std::string(label) + ":total=" + std::to_string(elapsed.count()) + "ms:";
  for (std::size_t i = 0; i < timer.phases.size(); ++i) {
    if (i != 0) line.push_back(',');
    line.append(timer.phases[i].first).append("=").append(std::to_string(timer.phases[i].second));
  }
  return line;
}

void report_slow_phases(const PhaseTimer& timer, std::string_view label, std::chrono::milliseconds threshold) {
  const auto elapsed = std::chrono::milliseconds(whole_ms(PhaseTimer::Clock::now() - timer.started));
  if (auto line = slow_phases_line(timer, label, threshold, elapsed)) std::cerr << (*line + "\n");
}

std::optional<std::string> find_proxy_for_scheme(std::string_view proxies, std::string_view scheme) {
  if (scheme.size() != 4 && scheme.size() != 5) return std::nullopt;
  std::size_t start = 0;
  while (start <= proxies.size()) {
    std::size_t end = proxies.find(';', start);
    if (end == std::string_view::npos) end = proxies.size();
    const std::string_view entry = proxies.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    if (!same_ascii_letters(trimmed(entry.substr(0, equals)), scheme)) continue;
    const std::string_view address = trimmed(entry.substr(equals + 1));
    if (!address.empty()) return std::string(address);
  }
  return std::nullopt;
}

bool collect_process_windows(platform::DesktopWindows& desktop, platform::WindowHandle window,
                             ProcessWindowCollector& collector) {
  if (desktop.window_process_id(window) == collector.process_id) collector.windows.push_back(window);
  return true;
}

common::Result<native::ProjectCompatibilityScan> scan_project_for_director(const path_policy::ProjectRoot& project) {
  return native::scan_project_compatibility(project, [] { return false; });
}

}  // namespace quillory::director
