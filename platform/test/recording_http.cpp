/*
 * Plays back scripted HTTP replies and keeps a copy of the requests it was given. script() appends
 * entries to a queue; perform_impl() notes the request, takes the first entry whose method and URL
 * match, and plays it through the sink. One mutex guards the queue and the record, and it is
 * released before any callback runs.
 */
#include "platform/test/recording_http.h"

namespace quorix {

ScriptedHttpReply ScriptedHttpReply::ok(std::string body, HttpHeaders headers, int status) {
  ScriptedHttpReply reply;
  reply.status = status;
  reply.headers = std::move(headers);
  reply.body = std::move(body);
  return reply;
}

ScriptedHttpReply ScriptedHttpReply::fail(HttpErrorKind kind, std::string text) {
  ScriptedHttpReply reply;
  reply.failure = kind;
  reply.failure_text = std::move(text);
  return reply;
}

void RecordingHttpClient::script(HttpMethod method, const std::string& url, ScriptedHttpReply reply,
                                 int times) {
  std::lock_guard lock(mutex_);
  script_.push_back(Entry{method, url, std::move(reply), times < 0 ? 0 : times});
}

std::vector<RecordedHttpRequest> RecordingHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RecordingHttpClient::clear() {
  std::lock_guard lock(mutex_);
  script_.clear();
  requests_.clear();
}

bool RecordingHttpClient::perform_impl(const HttpRequest& request, bool total_timeout,
                                       const TransferSink& sink) {
  std::optional<ScriptedHttpReply> reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(RecordedHttpRequest{request.method, request.url, request.headers,
                                            request.body, request.timeout_s, !total_timeout});
    for (auto it = script_.begin(); it != script_.end(); ++it) {
      if (it->method != request.method || it->url != request.url) continue;
      reply = it->reply;
      // Counts down limited entries only: with `times` 2, the first match leaves 1, the second
      // reaches 0 and erases the entry. One scripted with 0 stays and hides later entries for the
      // same address. The break must follow, since erase() invalidates the iterator.
      if (it->remaining > 0 && --it->remaining == 0) script_.erase(it);
      break;
    }
  }
  if (!reply)
    throw HttpError(HttpErrorKind::ConnectionRefused, "Connexion refusée par " + request.url);
  // Runs unlocked, so it may block or call script(); a cancel it sets is seen by the check below.
  if (reply->before) reply->before(request);
  auto check_cancel = [&] {
    if (request.cancel && request.cancel->is_set()) {
      throw HttpError(HttpErrorKind::Cancelled, "Requête annulée : " + request.url);
    }
  };
  check_cancel();
  // Comes after the cancel check, so a cancelled request reports Cancelled even if the reply is
  // set to fail.
  if (reply->failure) throw HttpError(*reply->failure, reply->failure_text);
  sink.on_head(reply->status, reply->headers);
  if (reply->pieces.empty()) {
    if (!reply->body.empty()) sink.on_data(reply->body);
  } else {
    for (const auto& piece : reply->pieces) {
      check_cancel();
      sink.on_data(piece);
    }
  }
  return !reply->cut_short;
}

}  // namespace quorix
