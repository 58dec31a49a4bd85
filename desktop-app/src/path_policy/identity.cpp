#include "path_policy/identity.h"

#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digest.h"
#include "common/json.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

constexpr std::string_view identity_invalid = "filesystem_identity_invalid";
constexpr std::string_view hex_digits = "0123456789abcdef";

void append_hex_u64(std::string& out, std::uint64_t value) {
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(hex_digits[(value >> shift) & 0xf]);
}

void append_hex_bytes(std::string& out, const std::array<std::uint8_t, 16>& bytes) {
  for (std::uint8_t byte : bytes) {
    out.push_back(hex_digits[byte >> 4]);
    out.push_back(hex_digits[byte & 0xf]);
  }
}

// Lowercase hex only: the text form is canonical, so upper-case digits are a different text.
std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

std::optional<std::uint64_t> parse_hex_u64(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    auto digit = hex_value(c);
    if (!digit) return std::nullopt;
    value = (value << 4) | *digit;
  }
  return value;
}

std::optional<std::array<std::uint8_t, 16>> parse_hex_bytes16(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t k = 0; k < 16; ++k) {
    auto high = hex_value(text[2 * k]);
    auto low = hex_value(text[2 * k + 1]);
    if (!high || !low) return std::nullopt;
    bytes[k] = static_cast<std::uint8_t>((*high << 4) | *low);
  }
  return bytes;
}

bool is_short_windows_id(const WindowsFileIdentity& identity) {
  for (std::size_t k = 8; k < 16; ++k) {
    if (identity.file_id[k] != 0xff) return false;
  }
  return true;
}

// ---- CachedIdentity reading ----

using common::Result;

std::unexpected<common::ErrorText> json_failure(std::string message) {
  return std::unexpected(common::ErrorText(std::move(message)));
}

std::string json_type_name(const nlohmann::json& value) { return value.type_name(); }

std::string bad_number(const nlohmann::json& value, std::string_view field, std::string_view expected) {
  return "invalid value: " + value.dump() + ", expected " + std::string(expected) + " for `" + std::string(field) + "`";
}

Result<std::uint64_t> read_unsigned(const nlohmann::json& value, std::string_view field, bool narrow) {
  if (narrow) {
    if (auto number = common::json_u32(value)) return *number;
    return json_failure(bad_number(value, field, "an unsigned 32-bit integer"));
  }
  if (auto number = common::json_u64(value)) return *number;
  return json_failure(bad_number(value, field, "an unsigned 64-bit integer"));
}

Result<std::int64_t> read_signed(const nlohmann::json& value, std::string_view field) {
  if (auto number = common::json_i64(value)) return *number;
  return json_failure(bad_number(value, field, "a signed 64-bit integer"));
}

Result<std::string> read_string(const nlohmann::json& value, std::string_view field) {
  if (!value.is_string()) {
    return json_failure("invalid type: " + json_type_name(value) + ", expected a string for `" +
                        std::string(field) + "`");
  }
  return value.get<std::string>();
}

constexpr std::array<std::string_view, 5> windows_fields = {"volume_serial_number", "file_id", "bytes",
                                                            "links", "last_write_time"};
constexpr std::array<std::string_view, 9> unix_fields = {"device", "inode",  "bytes", "mode", "nlink",
                                                         "mtime",  "mtime_nsec", "ctime", "ctime_nsec"};

// The variant's fields in their fixed order, gathered from either the object or the array form.
template <std::size_t N>
Result<std::array<const nlohmann::json*, N>> gather_fields(const nlohmann::json& value,
                                                           const std::array<std::string_view, N>& names) {
  std::array<const nlohmann::json*, N> fields{};
  if (value.is_array()) {
    if (value.size() != N + 1) {
      return json_failure("invalid length " + std::to_string(value.size()) + ", expected " +
                          std::to_string(N + 1) + " elements of CachedIdentity");
    }
    for (std::size_t i = 0; i < N; ++i) fields[i] = &value[i + 1];
    return fields;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "platform") continue;
    std::size_t i = 0;
    while (i < N && names[i] != it.key()) ++i;
    if (i == N) return json_failure("unknown field `" + it.key() + "`");
    if (fields[i] != nullptr) return json_failure("duplicate field `" + it.key() + "`");
    fields[i] = &it.value();
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i] == nullptr) return json_failure("missing field `" + std::string(names[i]) + "`");
  }
  return fields;
}

Result<CachedIdentity> read_windows_fields(const nlohmann::json& value) {
  auto fields = gather_fields(value, windows_fields);
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  CachedWindowsIdentity out;
  auto serial = read_unsigned(*f[0], windows_fields[0], false);
  if (!serial) return std::unexpected(serial.error());
  auto file_id = read_string(*f[1], windows_fields[1]);
  if (!file_id) return std::unexpected(file_id.error());
  auto bytes = read_unsigned(*f[2], windows_fields[2], false);
  if (!bytes) return std::unexpected(bytes.error());
  auto links = read_unsigned(*f[3], windows_fields[3], true);
  if (!links) return std::unexpected(links.error());
  auto write_time = read_unsigned(*f[4], windows_fields[4], false);
  if (!write_time) return std::unexpected(write_time.error());
  out.volume_serial_number = *serial;
  out.file_id = std::move(*file_id);
  out.bytes = *bytes;
  out.links = static_cast<std::uint32_t>(*links);
  out.last_write_time = *write_time;
  return CachedIdentity{out};
}

Result<CachedIdentity> read_unix_fields(const nlohmann::json& value) {
  auto fields = gather_fields(value, unix_fields);
  if (!fields) return std::unexpected(fields.error());
  const auto& f = *fields;
  CachedUnixIdentity out;
  auto device = read_unsigned(*f[0], unix_fields[0], false);
  if (!device) return std::unexpected(device.error());
  auto inode = read_unsigned(*f[1], unix_fields[1], false);
  if (!inode) return std::unexpected(inode.error());
  auto bytes = read_unsigned(*f[2], unix_fields[2], false);
  if (!bytes) return std::unexpected(bytes.error());
  auto mode = read_unsigned(*f[3], unix_fields[3], true);
  if (!mode) return std::unexpected(mode.error());
  auto nlink = read_unsigned(*f[4], unix_fields[4], false);
  if (!nlink) return std::unexpected(nlink.error());
  std::array<std::int64_t, 4> times{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto t = read_signed(*f[5 + i], unix_fields[5 + i]);
    if (!t) return std::unexpected(t.error());
    times[i] = *t;
  }
  out.device = *device;
  out.inode = *inode;
  out.bytes = *bytes;
  out.mode = static_cast<std::uint32_t>(*mode);
  out.nlink = *nlink;
  out.mtime = times[0];
  out.mtime_nsec = times[1];
  out.ctime = times[2];
  out.ctime_nsec = times[3];
  return CachedIdentity{out};
}

}  // namespace

bool filesystem_identity_eq(const FilesystemIdentity& a, const FilesystemIdentity& b) {
  if (const auto* ua = a.as_unix()) {
    const auto* ub = b.as_unix();
    return ub != nullptr && *ua == *ub;
  }
  const auto* wa = a.as_windows();
  const auto* wb = b.as_windows();
  if (wa == nullptr || wb == nullptr) return false;
  if (*wa == *wb) return true;
  // Short ids carry no usable file index across opens; such identities match on the volume alone.
  return wa->volume_serial_number == wb->volume_serial_number && is_short_windows_id(*wa) &&
         is_short_windows_id(*wb);
}

std::string format_filesystem_identity(const FilesystemIdentity& identity) {
  std::string out;
  if (const auto* unix_identity = identity.as_unix()) {
    out.reserve(41);
    out.append("unix-v1:");
    append_hex_u64(out, unix_identity->device);
    out.push_back(':');
    append_hex_u64(out, unix_identity->inode);
    return out;
  }
  const auto& windows_identity = *identity.as_windows();
  out.reserve(60);
  out.append("windows-v1:");
  append_hex_u64(out, windows_identity.volume_serial_number);
  out.push_back(':');
  append_hex_bytes(out, windows_identity.file_id);
  return out;
}

common::Result<FilesystemIdentity> parse_filesystem_identity(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() != 3) return common::fail(std::string(identity_invalid));
  auto first = parse_hex_u64(pieces[1]);
  if (!first) return common::fail(std::string(identity_invalid));
  if (pieces[0] == "unix-v1") {
    auto inode = parse_hex_u64(pieces[2]);
    if (!inode) return common::fail(std::string(identity_invalid));
    return FilesystemIdentity::unix_variant(*first, *inode);
  }
  if (pieces[0] == "windows-v1") {
    auto file_id = parse_hex_bytes16(pieces[2]);
    if (!file_id) return common::fail(std::string(identity_invalid));
    return FilesystemIdentity::windows_variant(*first, *file_id);
  }
  return common::fail(std::string(identity_invalid));
}

nlohmann::json file_identity_to_json(const FilesystemIdentity& identity) {
  return nlohmann::json(format_filesystem_identity(identity));
}

common::Result<FilesystemIdentity> deserialize_file_identity(const nlohmann::json& value) {
  if (!value.is_string()) {
    return json_failure("invalid type: " + json_type_name(value) + ", expected a string");
  }
  return parse_filesystem_identity(value.get_ref<const std::string&>());
}

common::Result<CachedIdentity> read_cached_identity(const nlohmann::json& value) {
  const nlohmann::json* tag = nullptr;
  if (value.is_object()) {
    auto it = value.find("platform");
    if (it == value.end()) return json_failure("missing field `platform`");
    tag = &*it;
  } else if (value.is_array() && !value.empty()) {
    tag = &value[0];
  } else {
    return json_failure("invalid type: " + json_type_name(value) + ", expected CachedIdentity");
  }
  if (!tag->is_string()) {
    return json_failure("invalid type: " + json_type_name(*tag) + ", expected variant identifier");
  }
  const auto& name = tag->get_ref<const std::string&>();
  if (name == "windows") return read_windows_fields(value);
  if (name == "unix") return read_unix_fields(value);
  return json_failure("unknown variant `" + name + "`, expected `windows` or `unix`");
}

nlohmann::ordered_json cached_identity_to_json(const CachedIdentity& identity) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (const auto* w = std::get_if<CachedWindowsIdentity>(&identity.value)) {
    out["platform"] = "windows";
    out["volume_serial_number"] = w->volume_serial_number;
    out["file_id"] = w->file_id;
    out["bytes"] = w->bytes;
    out["links"] = w->links;
    out["last_write_time"] = w->last_write_time;
    return out;
  }
  const auto& u = std::get<CachedUnixIdentity>(identity.value);
  out["platform"] = "unix";
  out["device"] = u.device;
  out["inode"] = u.inode;
  out["bytes"] = u.bytes;
  out["mode"] = u.mode;
  out["nlink"] = u.nlink;
  out["mtime"] = u.mtime;
  out["mtime_nsec"] = u.mtime_nsec;
  out["ctime"] = u.ctime;
  out["ctime_nsec"] = u.ctime_nsec;
  return out;
}

common::Result<std::string> cached_executable_digest(int handle, const CachedIdentity& current,
                                                     std::string_view path, std::string_view expected_digest,
                                                     const LaunchCacheLookup* launch_cache) {
  if (launch_cache != nullptr && *launch_cache && (*launch_cache)(path, current, expected_digest)) {
    return std::string(expected_digest);
  }
  common::Sha256Stream digest;
  std::vector<std::byte> buffer(131072);
  std::uint64_t offset = 0;
  while (true) {
    auto got = platform::read_some_at(handle, buffer, offset);
    if (!got) return common::fail(got.error().text());
    if (*got == 0) break;
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), *got));
    offset += *got;
  }
  auto sum = digest.finish();
  return common::hex_lower(sum);
}

}  // namespace quillory::path_policy
