/*
 * Checks HTTP requests, hands them to a backend's perform_impl and turns what comes back into a
 * response, a stream of blocks or an HttpError. Both send and get_stream run check_http_request
 * first, then pass a TransferSink whose callbacks fill local state while the transfer runs. send
 * gathers the body in memory up to a limit; get_stream cuts it into equal blocks and keeps only an
 * unfinished one. A callback stops a transfer by throwing, so perform_impl must let those
 * exceptions through.
 */
#include "platform/http_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace quorix {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal would read past the end of a
  // shorter `b`. The casts are needed since std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != text.npos;
}

// Content-Length as a number; anything else (absent, empty, not digits) counts as no length.
std::optional<std::uint64_t> parse_content_length(const HttpHeaders& headers) {
  auto value = find_header(headers, "Content-Length");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t length = 0;
  // from_chars stops at the first character that is not a digit, so "12abc" yields 12 with `end`
  // short of the text's end; the second test turns that down. A number too large for 64 bits sets
  // `error`.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

std::string timeout_text(double seconds) {
  std::ostringstream out;
  // Stream formatting drops trailing zeros: 30.0 becomes "30", where std::to_string would give
  // "30.000000".
  out << seconds;
  return out.str();
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  return iequals(host, "localhost") || host.starts_with("127.") || host == "[::1]" || host == "::1";
}

HttpError http_failure_error(HttpFailure failure, const HttpRequest& request,
                             const std::string& detail) {
  const std::string& url = request.url;
  const std::string bracketed = " (" + detail + ")";
  // CannotConnect and Broken share the kind ConnectionFailed and differ only in their text.
  // Without a default label, a compiler can warn when a new HttpFailure has no case here.
  switch (failure) {
    case HttpFailure::HostNotFound:
      return HttpError(HttpErrorKind::HostNotFound,
                       "Nom d'hôte introuvable pour " + url + bracketed);
    case HttpFailure::Refused:
      return HttpError(HttpErrorKind::ConnectionRefused, "Connexion refusée par " + url);
    case HttpFailure::CannotConnect:
      return HttpError(HttpErrorKind::ConnectionFailed,
                       "Connexion impossible à " + url + bracketed);
    case HttpFailure::Timeout:
      return HttpError(
          HttpErrorKind::Timeout,
          "Délai d'attente dépassé (" + timeout_text(request.timeout_s) + " s) pour " + url);
    case HttpFailure::Tls:
      return HttpError(HttpErrorKind::Tls,
                       "Connexion sécurisée impossible avec " + url + bracketed);
    case HttpFailure::BadResponse:
      return HttpError(HttpErrorKind::BadResponse, "Réponse invalide de " + url + bracketed);
    case HttpFailure::Broken:
      return HttpError(HttpErrorKind::ConnectionFailed,
                       "Connexion interrompue avec " + url + bracketed);
    case HttpFailure::Cancelled:
      return HttpError(HttpErrorKind::Cancelled, "Requête annulée : " + url);
    case HttpFailure::BadAddress:
      return HttpError(HttpErrorKind::InvalidRequest, "Adresse invalide : « " + url + " »");
    case HttpFailure::Other:
      break;
  }
  return HttpError(HttpErrorKind::Other, "Erreur réseau pour " + url + bracketed);
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

void check_http_request(const HttpRequest& request) {
  if (!istarts_with(request.url, "http://") && !istarts_with(request.url, "https://")) {
    throw HttpError(
        HttpErrorKind::InvalidRequest,
        "Adresse non prise en charge (http:// ou https:// attendu) : « " + request.url + " »");
  }
  if (has_line_break(request.url) || request.url.find(' ') != std::string::npos) {
    // No detail is passed, as the BadAddress text has no brackets to fill.
    throw http_failure_error(HttpFailure::BadAddress, request);
  }
  for (const auto& [name, value] : request.headers) {
    // A line break would let a value start another header line, and a colon in the name would move
    // the point where the value begins.
    if (name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != std::string::npos) {
      throw HttpError(HttpErrorKind::InvalidRequest, "En-tête HTTP invalide : « " + name + " »");
    }
  }
  // Written as a negation so that NaN is turned down too, along with zero and negative times.
  if (!(request.timeout_s > 0.0)) {
    throw HttpError(HttpErrorKind::InvalidRequest, "Délai d'attente HTTP invalide");
  }
}

HttpResponse HttpClient::send(const HttpRequest& request) {
  check_http_request(request);
  HttpResponse response;
  TransferSink sink;
  sink.on_head = [&](int status, const HttpHeaders& headers) {
    response.status = status;
    response.headers = headers;
  };
  sink.on_data = [&](std::string_view bytes) {
    // Tested before appending, so the body never grows past the limit. With the default of 64 MiB,
    // a body of exactly 67108864 bytes passes and one more byte throws.
    if (response.body.size() + bytes.size() > request.max_body_bytes) {
      throw HttpError(HttpErrorKind::TooLarge,
                      "Réponse trop volumineuse de " + request.url + " (plus de " +
                          std::to_string(request.max_body_bytes) + " octets)");
    }
    response.body.append(bytes);
  };
  // A body cut short is an exception here and the part received is dropped, whereas get_stream
  // reports it through `complete`.
  if (!perform_impl(request, /*total_timeout=*/true, sink)) {
    throw HttpError(
        HttpErrorKind::ConnectionFailed,
        "Réponse incomplète de " + request.url + " : la connexion s'est fermée avant la fin");
  }
  return response;
}

HttpResponse HttpClient::get(const std::string& url, const HttpHeaders& headers, double timeout_s) {
  HttpRequest request;
  request.url = url;
  request.headers = headers;
  request.timeout_s = timeout_s;
  return send(request);
}

HttpResponse HttpClient::post(const std::string& url, const HttpHeaders& headers, std::string body,
                              double timeout_s) {
  // The fields not set here keep their defaults, so these requests have the default size limit and
  // no cancel event.
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = url;
  request.headers = headers;
  request.body = std::move(body);
  request.timeout_s = timeout_s;
  return send(request);
}

HttpStreamResult HttpClient::get_stream(const HttpRequest& request, std::size_t block_bytes,
                                        const HttpBlockCallback& on_block) {
  check_http_request(request);
  if (request.method != HttpMethod::Get) {
    throw HttpError(HttpErrorKind::InvalidRequest, "Un téléchargement se fait par GET");
  }
  // With a block size of zero, the loop in on_data would remove nothing per turn and never end.
  block_bytes = std::max<std::size_t>(block_bytes, 1);
  HttpStreamResult result;
  bool head_seen = false;
  std::string pending;  // less than one block, waiting for the rest
  auto deliver = [&](std::string_view block) {
    // Counted before the call, so that `received` includes the block being handed over. The view
    // points into `pending` or the backend's bytes, so a callback that keeps the data must copy
    // it.
    result.received_bytes += block.size();
    if (on_block && !on_block(block, result.received_bytes, result.content_length)) {
      throw HttpError(HttpErrorKind::Cancelled, "Téléchargement annulé : " + request.url);
    }
  };

  TransferSink sink;
  sink.on_head = [&](int status, const HttpHeaders& headers) {
    head_seen = true;
    result.status = status;
    result.headers = headers;
    result.content_length = parse_content_length(headers);
    // Throwing from on_head ends the transfer before any of the error page's body reaches
    // on_block.
    if (status >= 400) {
      throw HttpError(HttpErrorKind::Status,
                      "Le serveur a répondu par le statut HTTP " + std::to_string(status) +
                          " pour " + request.url,
                      status);
    }
  };
  sink.on_data = [&](std::string_view bytes) {
    // Completes the block left over from earlier pieces first, to keep the bytes in order. With
    // blocks of 4, the pieces "abc", "defgh" and "ij" give "abcd" and "efgh", and "ij" waits in
    // `pending`.
    if (!pending.empty()) {
      std::size_t take = std::min(block_bytes - pending.size(), bytes.size());
      pending.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (pending.size() < block_bytes) return;
      deliver(pending);
      pending.clear();
    }
    // Whole blocks go straight from the backend's piece, without a copy through `pending`.
    while (bytes.size() >= block_bytes) {
      deliver(bytes.substr(0, block_bytes));
      bytes.remove_prefix(block_bytes);
    }
    // What remains is shorter than a block, possibly empty, so `pending` is always below
    // block_bytes between calls.
    pending.assign(bytes);
  };
  result.complete = perform_impl(request, /*total_timeout=*/false, sink);
  if (!head_seen) {
    throw HttpError(HttpErrorKind::BadResponse, "Aucune réponse HTTP de " + request.url);
  }
  // The short last block is handed over even when the transfer was incomplete, so received_bytes
  // covers all that arrived. The callback can still cancel at this point.
  if (!pending.empty()) deliver(pending);
  return result;
}

}  // namespace quorix
