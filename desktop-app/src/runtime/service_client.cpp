#include "runtime/service_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "common/uuid.h"
#include "platform/clock.h"

namespace quillory::runtime {

class SharedServiceClient {
 public:
  CURLSH* share = nullptr;
  // libcurl asks the share to lock each kind of its data separately.
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

constexpr std::string_view kBuiltInOrigin = "https://api.quillory.com/";
constexpr long kIdleConnectionSeconds = 90;
constexpr auto kTraceFreshFor = std::chrono::seconds(120);

struct TestOrigin {
  std::string origin;
  std::string certificate_path;
};
std::mutex test_origin_mutex;
std::optional<TestOrigin> test_origin;

std::optional<TestOrigin> current_test_origin() {
  std::lock_guard lock(test_origin_mutex);
  return test_origin;
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

struct ThreadTrace {
  std::string trace_id;
  std::chrono::steady_clock::time_point stored;
};
thread_local std::optional<ThreadTrace> last_trace_id;

std::once_flag build_once;
SharedServiceClient* built_client = nullptr;
std::optional<std::string> build_failure;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<SharedServiceClient*>(user)->locks[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<SharedServiceClient*>(user)->locks[data].unlock();
}

void build_shared_client() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    build_failure = "service_client_build_failed:global_init";
    return;
  }
  auto* client = new SharedServiceClient();
  client->share = curl_share_init();
  if (client->share == nullptr) {
    delete client;
    build_failure = "service_client_build_failed:share_init";
    return;
  }
  curl_share_setopt(client->share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(client->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(client->share, CURLSHOPT_USERDATA, client);
  curl_share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  // Lives to the end of the process, shared read-only by every thread.
  built_client = client;
}

std::string compact_hex(const std::string& uuid) {
  std::string out;
  out.reserve(32);
  for (char c : uuid) {
    if (c != '-') out.push_back(c);
  }
  return out;
}

bool is_service_url(std::string_view url, std::string_view base) {
  if (!url.starts_with(base)) return false;
  if (url.size() == base.size()) return true;
  const char next = url[base.size()];
  return next == '/' || next == '?';
}

struct Exchange {
  ServiceResponse response;
  std::size_t limit = 0;
  const std::atomic<bool>* stop = nullptr;
  std::chrono::steady_clock::time_point deadline;
  bool stopped = false;
  bool timed_out = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  const std::size_t room = exchange->limit - exchange->response.body.size();
  if (bytes >= room) {
    exchange->response.body.append(std::string_view(data, room));
    exchange->response.body_at_limit = true;
    return bytes == room && room > 0 ? bytes : 0;
  }
  exchange->response.body.append(std::string_view(data, bytes));
  return bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response (after an interim 1xx one): only the last one's headers count.
    exchange->response.headers.clear();
    return bytes;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  exchange->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->stop != nullptr && exchange->stop->load()) {
    exchange->stopped = true;
    return 1;
  }
  if (platform::clock().now() >= exchange->deadline) {
    exchange->timed_out = true;
    return 1;
  }
  return 0;
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    curl_slist_free_all(headers);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

// The short kind word of a transport failure.
std::string_view failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "dns";
    case CURLE_COULDNT_CONNECT:
      return "connect";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "tls";
    case CURLE_RECV_ERROR:
      return "read";
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "cut_short";
    default:
      return "request";
  }
}

}  // namespace

common::Result<std::string> account_server_url() {
  std::string origin;
  if (auto test = current_test_origin()) return test->origin;
  origin = std::string(kBuiltInOrigin);
  constexpr std::string_view scheme = "https://";
  if (!origin.starts_with(scheme) || !origin.ends_with("/")) return common::fail("account_server_url_invalid");
  const std::string_view host = std::string_view(origin).substr(scheme.size(), origin.size() - scheme.size() - 1);
  if (host.empty() || !std::ranges::all_of(host, is_host_char) || host.front() == '.' || host.back() == '.') {
    return common::fail("account_server_url_invalid");
  }
  origin.pop_back();
  return origin;
}

common::Result<ClientWithTimeout> shared_service_client(std::chrono::nanoseconds limit) {
  std::call_once(build_once, build_shared_client);
  if (build_failure) return common::fail(*build_failure);
  return ClientWithTimeout{built_client, limit};
}

ServiceRequest add_service_traceparent(const ClientWithTimeout& client, std::string_view method,
                                       std::string_view url) {
  ServiceRequest request;
  request.client = client.client;
  request.method = std::string(method);
  request.url = std::string(url);
  request.limit = client.limit;
  if (auto base = account_server_url(); base && is_service_url(url, *base)) {
    request.headers.push_back("traceparent: " + new_traceparent());
  }
  return request;
}

common::Result<ServiceResponse> send_service_request(ServiceRequest& request, std::size_t body_limit,
                                                     const std::atomic<bool>* stop) {
  EasyHandle easy;
  if (easy.handle == nullptr || request.client == nullptr) return common::fail("request_failed:no_handle");
  Exchange exchange;
  exchange.limit = body_limit;
  exchange.stop = stop;
  exchange.deadline = platform::clock().now() + request.limit;
  CURL* h = easy.handle;
  curl_easy_setopt(h, CURLOPT_SHARE, request.client->share);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(request.limit).count();
  // A wall-time backstop beside the seam's deadline, for a transfer that makes no progress calls.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(limit_ms, 1)));
  if (auto test = current_test_origin(); test && !test->certificate_path.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, test->certificate_path.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST" || !request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.view().data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  for (const auto& header : request.headers) easy.headers = curl_slist_append(easy.headers, header.c_str());
  if (!request.content_type.empty()) {
    easy.headers = curl_slist_append(easy.headers, ("Content-Type: " + request.content_type).c_str());
  }
  // curl_slist copies its strings, so the bearer line is wiped in the list itself afterwards.
  curl_slist* bearer_entry = nullptr;
  if (!request.bearer.empty()) {
    SecretBytes line("Authorization: Bearer ");
    line.append(request.bearer.view());
    line.append(std::string_view("\0", 1));
    easy.headers = curl_slist_append(easy.headers, line.view().data());
    for (curl_slist* at = easy.headers; at != nullptr; at = at->next) bearer_entry = at;
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  const CURLcode code = curl_easy_perform(h);
  if (bearer_entry != nullptr && bearer_entry->data != nullptr) {
    wipe_bytes(std::span<char>(bearer_entry->data, std::char_traits<char>::length(bearer_entry->data)));
  }
  if (exchange.stopped) return common::fail("request_stopped");
  if (exchange.timed_out || code == CURLE_OPERATION_TIMEDOUT) return common::fail("request_timed_out");
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && exchange.response.body_at_limit)) {
    return common::fail(std::string("request_failed:") + std::string(failure_kind(code)));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  if (auto base = account_server_url(); base && is_service_url(request.url, *base)) {
    (void)note_server_clock_offset(exchange.response.headers);
  }
  return std::move(exchange.response);
}

std::string new_traceparent() {
  const std::string trace_id = compact_hex(common::new_uuid_v4());
  const std::string parent_id = compact_hex(common::new_uuid_v4()).substr(0, 16);
  remember_thread_trace_id(trace_id);
  return "00-" + trace_id + "-" + parent_id + "-01";
}

void remember_thread_trace_id(std::string trace_id) {
  last_trace_id = ThreadTrace{std::move(trace_id), platform::clock().now()};
}

std::optional<std::string> thread_cached_value_if_fresh() {
  if (!last_trace_id) return std::nullopt;
  if (platform::clock().now() - last_trace_id->stored >= kTraceFreshFor) return std::nullopt;
  return last_trace_id->trace_id;
}

void set_service_origin_for_tests(std::string origin, std::string trusted_certificate_pem_path) {
  std::lock_guard lock(test_origin_mutex);
  test_origin = TestOrigin{std::move(origin), std::move(trusted_certificate_pem_path)};
}

void clear_service_origin_for_tests() {
  std::lock_guard lock(test_origin_mutex);
  test_origin.reset();
}

}  // namespace quillory::runtime
