#pragma once
// zlib's inflate over pieces of compressed input, for the archive readers: raw deflate (ZIP
// entries) or gzip members one after the other (a .tar.gz).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorix::maintenance {

class Inflater {
 public:
  enum class Format { RawDeflate, Gzip };
  // `damaged_text` begins the message of damaged data ("Archive ZIP endommagée").
  Inflater(Format format, std::string damaged_text);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Takes `input` and appends at most `max_output` bytes of output to `out`; returns how many
  // bytes of `input` it used (call again with the rest). Throws ArchiveError on damaged data.
  std::size_t inflate(std::string_view input, std::string& out, std::size_t max_output);
  // The compressed stream has ended (for gzip: a member ended and no other followed yet).
  bool finished() const { return finished_; }
  // Gzip only: lets a next member follow the one that ended.
  void next_member();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string damaged_text_;
  bool finished_ = false;
};

}  // namespace quorix::maintenance
