#include "runtime/server_clock.h"

#include <array>
#include <atomic>
#include <cctype>

#include "platform/clock.h"

namespace quillory::runtime {
namespace {

std::atomic<std::int64_t> offset_seconds{0};

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool done() {
    skip_space();
    return at_ == text_.size();
  }
  bool literal(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::optional<int> number(std::size_t min_digits, std::size_t max_digits) {
    skip_space();
    std::size_t digits = 0;
    int value = 0;
    while (at_ < text_.size() && digits < max_digits && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    if (digits < min_digits) return std::nullopt;
    if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') return std::nullopt;
    return value;
  }
  std::string_view word() {
    skip_space();
    const std::size_t start = at_;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;
    return text_.substr(start, at_ - start);
  }
  std::optional<char> peek() {
    skip_space();
    if (at_ == text_.size()) return std::nullopt;
    return text_[at_];
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Minutes east of UTC of a zone name.
std::optional<int> named_zone_minutes(std::string_view zone) {
  struct Zone {
    std::string_view name;
    int minutes;
  };
  static constexpr std::array<Zone, 12> kZones{{{"UT", 0},
                                                {"UTC", 0},
                                                {"GMT", 0},
                                                {"Z", 0},
                                                {"EST", -300},
                                                {"EDT", -240},
                                                {"CST", -360},
                                                {"CDT", -300},
                                                {"MST", -420},
                                                {"MDT", -360},
                                                {"PST", -480},
                                                {"PDT", -420}}};
  for (const auto& known : kZones) {
    if (equals_ascii_case_insensitive(zone, known.name)) return known.minutes;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parse_rfc2822_time(std::string_view text) {
  using namespace std::chrono;
  Scanner scan(text);
  if (scan.peek() && !std::isdigit(static_cast<unsigned char>(*scan.peek()))) {
    const auto day_name = scan.word();
    bool known = false;
    for (auto name : kDays) known = known || equals_ascii_case_insensitive(day_name, name);
    if (!known || !scan.literal(',')) return std::nullopt;
  }
  const auto day = scan.number(1, 2);
  const auto month_name = scan.word();
  const auto year = scan.number(4, 4);
  const auto hour = scan.number(2, 2);
  if (!day || !year || !hour || !scan.literal(':')) return std::nullopt;
  const auto minute = scan.number(2, 2);
  if (!minute) return std::nullopt;
  int second_value = 0;
  if (scan.literal(':')) {
    const auto second = scan.number(2, 2);
    if (!second) return std::nullopt;
    second_value = *second;
  }
  int zone_minutes = 0;
  if (auto sign = scan.peek(); sign == '+' || sign == '-') {
    scan.literal(*sign);
    const auto zone = scan.number(4, 4);
    if (!zone || *zone % 100 > 59) return std::nullopt;
    zone_minutes = (*zone / 100 * 60 + *zone % 100) * (*sign == '-' ? -1 : 1);
  } else {
    const auto zone = named_zone_minutes(scan.word());
    if (!zone) return std::nullopt;
    zone_minutes = *zone;
  }
  if (!scan.done()) return std::nullopt;

  unsigned month = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (equals_ascii_case_insensitive(month_name, kMonths[i])) month = i + 1;
  }
  const year_month_day date{std::chrono::year(*year), std::chrono::month(month),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // A leap second (":60") is accepted as the second after it, as RFC 2822 allows.
  if (month == 0 || !date.ok() || *hour > 23 || *minute > 59 || second_value > 60) return std::nullopt;
  return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(second_value) - minutes(zone_minutes);
}

std::optional<std::chrono::system_clock::time_point> note_server_clock_offset(
    std::span<const ResponseHeader> headers) {
  const ResponseHeader* date = nullptr;
  for (const auto& header : headers) {
    if (equals_ascii_case_insensitive(header.first, "date")) {
      date = &header;
      break;
    }
  }
  if (date == nullptr) return std::nullopt;
  for (char c : date->second) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return std::nullopt;
  }
  const auto service_time = parse_rfc2822_time(date->second);
  if (!service_time) return std::nullopt;
  const auto difference = platform::clock().wall_now() - *service_time;
  offset_seconds.store(std::chrono::duration_cast<std::chrono::seconds>(difference).count(),
                       std::memory_order_relaxed);
  return service_time;
}

std::chrono::system_clock::time_point server_clock_adjusted_now() {
  const std::int64_t offset = offset_seconds.load(std::memory_order_relaxed);
  const auto now = platform::clock().wall_now();
  if (offset >= -2 && offset <= 2) return now;
  return now - std::chrono::seconds(offset);
}

std::int64_t server_clock_offset_seconds() { return offset_seconds.load(std::memory_order_relaxed); }

void reset_server_clock_offset_for_tests() { offset_seconds.store(0, std::memory_order_relaxed); }

}  // namespace quillory::runtime
