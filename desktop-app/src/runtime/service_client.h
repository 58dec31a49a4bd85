#pragma once
// The one family of HTTP requests the program sends to the Quillory service: a process-wide
// client that never follows redirects and drops connections idle for 90 seconds, a per-request
// time limit measured on the clock seam, and a fresh W3C trace header on every request that
// goes to the service. The last trace id of a thread is kept for two minutes so that events
// recorded right after a call can name it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "runtime/secret_bytes.h"
#include "runtime/server_clock.h"

namespace quillory::runtime {

// The origin of the Quillory service ("https://host", no port, no path, no trailing "/"), or
// "account_server_url_invalid" when the built-in value fails those checks.
[[nodiscard]] common::Result<std::string> account_server_url();

class SharedServiceClient;

struct ClientWithTimeout {
  SharedServiceClient* client = nullptr;
  std::chrono::nanoseconds limit{};
};

// The shared client with the caller's limit, or the text of its one failed build.
[[nodiscard]] common::Result<ClientWithTimeout> shared_service_client(std::chrono::nanoseconds limit);

struct ServiceRequest {
  SharedServiceClient* client = nullptr;
  std::string method;
  std::string url;
  std::chrono::nanoseconds limit{};
  // Plain headers, "Name: value".
  std::vector<std::string> headers;
  // The bearer credential, kept apart so that it only ever lives in a wiping buffer.
  SecretBytes bearer;
  SecretBytes body;
  std::string content_type;
};

// A request on the client; a trace header is added only for a service URL (the origin itself,
// or followed by "/" or "?").
[[nodiscard]] ServiceRequest add_service_traceparent(const ClientWithTimeout& client, std::string_view method,
                                                     std::string_view url);

struct ServiceResponse {
  long status = 0;
  std::vector<ResponseHeader> headers;
  SecretBytes body;
  // The body reached the read limit (at least that many bytes arrived).
  bool body_at_limit = false;
};

// Sends the request and reads at most `body_limit` bytes of the answer (more stops the read
// and sets body_at_limit). A redirect is answered as it came. A service answer's Date header
// corrects the server clock. A raised `stop` ends the exchange with "request_stopped".
// Failures: "request_timed_out", "request_stopped", "request_failed:<kind>" (dns, connect, tls,
// read, cut_short, request).
[[nodiscard]] common::Result<ServiceResponse> send_service_request(ServiceRequest& request, std::size_t body_limit,
                                                                   const std::atomic<bool>* stop = nullptr);

// "00-<32 hex>-<16 hex>-01" from two fresh random UUIDs; remembers the trace id for this thread.
[[nodiscard]] std::string new_traceparent();
void remember_thread_trace_id(std::string trace_id);
// This thread's last trace id when stored less than 120 seconds ago (monotonic clock seam).
[[nodiscard]] std::optional<std::string> thread_cached_value_if_fresh();

// Tests only: the service origin and the PEM file of the certificate to trust instead of the
// system roots. Production never calls it.
void set_service_origin_for_tests(std::string origin, std::string trusted_certificate_pem_path);
void clear_service_origin_for_tests();

}  // namespace quillory::runtime
