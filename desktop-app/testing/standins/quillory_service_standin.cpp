#include "quillory_service_standin.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace quillory::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string pem_of(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio, object);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

int write_key(BIO* bio, void* key) {
  return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr, nullptr);
}
int write_certificate(BIO* bio, void* certificate) { return PEM_write_bio_X509(bio, static_cast<X509*>(certificate)); }

// A fresh P-256 key and a self-signed certificate for the loopback address.
std::pair<std::string, std::string> make_certificate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) throw std::runtime_error("standin key");
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(certificate, key, EVP_sha256());
  auto pair = std::pair{pem_of(write_certificate, certificate), pem_of(write_key, key)};
  X509_free(certificate);
  EVP_PKEY_free(key);
  return pair;
}

}  // namespace

std::string StandinRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return "";
}

bool StandinRequest::has_header(std::string_view name) const {
  for (const auto& header : headers) {
    if (same_name(header.first, name)) return true;
  }
  return false;
}

struct QuilloryServiceStandin::Impl {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::deque<StandinReply> replies;
  std::vector<StandinRequest> requests;

  void serve() {
    while (!stopping) {
      tcp::socket socket(io);
      beast::error_code error;
      acceptor.accept(socket, error);
      if (error || stopping) return;
      handle(std::move(socket));
    }
  }

  void handle(tcp::socket socket) {
    beast::ssl_stream<tcp::socket> stream(std::move(socket), tls);
    beast::error_code error;
    stream.handshake(asio::ssl::stream_base::server, error);
    if (error) return;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(stream, buffer, request, error);
    if (error) return;
    StandinRequest seen{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
    for (const auto& field : request) seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    StandinReply reply{404, {}, R"({"error":"not_scripted"})", false};
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(seen));
      if (!replies.empty()) {
        reply = std::move(replies.front());
        replies.pop_front();
      }
    }
    http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
    if (!reply.without_date) {
      bool has_date = false;
      for (const auto& header : reply.headers) has_date = has_date || same_name(header.first, "Date");
      if (!has_date) {
        char text[64];
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        response.set(http::field::date, text);
      }
    }
    for (const auto& [name, value] : reply.headers) response.insert(name, value);
    response.body() = reply.body;
    response.keep_alive(false);
    response.prepare_payload();
    http::write(stream, response, error);
    stream.shutdown(error);
  }
};

QuilloryServiceStandin::QuilloryServiceStandin(const std::filesystem::path& folder) : impl_(std::make_unique<Impl>()) {
  const auto [certificate, key] = make_certificate();
  certificate_path_ = folder / "standin-certificate.pem";
  std::ofstream(certificate_path_) << certificate;
  impl_->tls.use_certificate_chain(asio::buffer(certificate));
  impl_->tls.use_private_key(asio::buffer(key), asio::ssl::context::pem);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

QuilloryServiceStandin::~QuilloryServiceStandin() {
  impl_->stopping = true;
  // Wakes the blocking accept with a connection of our own.
  beast::error_code error;
  tcp::socket poke(impl_->io);
  poke.connect(impl_->acceptor.local_endpoint(), error);
  impl_->thread.join();
}

std::string QuilloryServiceStandin::origin() const {
  return "https://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
}

void QuilloryServiceStandin::script(StandinReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->replies.push_back(std::move(reply));
}

std::vector<StandinRequest> QuilloryServiceStandin::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace quillory::testing
