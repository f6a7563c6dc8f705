#pragma once
// Conversion of a capture device's own sample format (any rate, any channel count, 8/16/24/32-bit
// integers or 32-bit floats, little-endian, interleaved) to the 16-bit blocks the listening loop
// takes. Used by the capture backends whose system cannot convert by itself.
//
// Resampling is band-limited (a windowed-sinc kernel whose cut-off follows the lower of the two
// rates): a plain interpolation would fold everything above 8 kHz of a 48 kHz microphone back
// into the speech band, which the recogniser hears as noise.
//
// A converter keeps the tail of the previous chunk, so a stream may be fed in chunks of any
// size and gives the same samples as if fed at once. One thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

enum class PcmSampleKind { unsigned8, signed_int, float32 };

struct PcmFormat {
  PcmSampleKind kind = PcmSampleKind::signed_int;
  int bytes_per_sample = 2;  // the container: 1, 2, 3 or 4 (4 for float32)
  int channels = 1;
  int sample_rate_hz = 16000;
};

class PcmConverter {
 public:
  // Throws std::invalid_argument for a format it cannot read or an output it cannot make.
  PcmConverter(const PcmFormat& source, int out_rate_hz, int out_channels);

  std::size_t source_frame_bytes() const noexcept;
  // Appends the little-endian 16-bit frames made from whole source frames (a trailing partial
  // frame is ignored) to `out`.
  void convert(std::string_view source_frames, std::string& out);
  // The same for `frames` frames of silence (a packet the system marked silent).
  void convert_silence(std::size_t frames, std::string& out);

 private:
  float read_sample(const unsigned char* p) const noexcept;
  void push(const std::vector<float>& frame_values, std::string& out);
  void emit_ready(std::string& out);
  const std::vector<float>& weights(int phase);

  PcmFormat source_;
  int out_channels_;
  bool resample_;
  // The next output sample lies at source position base_ + phase_ / phases_; each output moves
  // it by step_num_ / phases_ (the two rates over their greatest common divisor).
  int phases_ = 1;
  int step_num_ = 1;
  double cutoff_ = 1.0;  // of the source's Nyquist band, 0 to 1
  int reach_ = 1;        // taps on each side of the output position
  std::int64_t base_ = 0;
  int phase_ = 0;
  // The kernel's weights for each phase, made the first time the phase comes up (a rate pair
  // has at most the output rate's worth of phases; usual ones have one to a few hundred).
  std::vector<std::vector<float>> weights_;
  // Per output channel, the source samples from history_start_ on (negative: the silence
  // before the stream's first sample).
  std::vector<std::vector<float>> history_;
  std::int64_t history_start_ = 0;
};

}  // namespace quorix
