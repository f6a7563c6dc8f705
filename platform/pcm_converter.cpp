/*
 * Decodes interleaved frames to floats, mixes them to one or two channels and writes 16-bit
 * samples, at the source's rate or resampled. Each frame goes through push(), which writes it at
 * once when the rates match and otherwise stores it in history_. emit_ready() then makes the
 * outputs whose kernel is fully covered and drops the samples no later output needs. Outputs near
 * the end of the stream therefore stay pending until more frames or silence are fed.
 */
#include "platform/pcm_converter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace quorix {

namespace {

// Zero crossings of the kernel on each side: enough for a stop band far below the speech that
// the recogniser hears, few enough to stay cheap on a 48 kHz stereo microphone.
constexpr double KERNEL_ZERO_CROSSINGS = 12.0;
// The share of the lower rate's band that is kept: the rest is the filter's transition.
constexpr double PASS_BAND_SHARE = 0.9;

// A sinc low-pass under a raised-cosine window that falls to zero at half_width, so cutting the
// kernel there leaves no step. The centre is handled apart because sin(0)/0 is not a number.
double kernel(double distance, double cutoff, double half_width) {
  const double x = distance / half_width;
  if (x <= -1.0 || x >= 1.0) return 0.0;
  const double window = 0.5 * (1.0 + std::cos(std::numbers::pi * x));
  const double arg = std::numbers::pi * cutoff * distance;
  const double sinc = arg == 0.0 ? 1.0 : std::sin(arg) / arg;
  return cutoff * sinc * window;
}

void append_sample(float value, std::string& out) {
  // Full scale is 32768, so -1.0 fits exactly while 1.0 lands one above the 16-bit maximum and is
  // clamped to 32767.
  const double scaled = std::lround(static_cast<double>(value) * 32768.0);
  const auto clamped = static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
  // Going through the unsigned type makes the shift fill with zeros: -2 becomes 0xFFFE and is
  // written as FE, FF.
  const auto bits = static_cast<std::uint16_t>(clamped);
  out.push_back(static_cast<char>(bits & 0xff));
  out.push_back(static_cast<char>(bits >> 8));
}

}  // namespace

PcmConverter::PcmConverter(const PcmFormat& source, int out_rate_hz, int out_channels)
    : source_(source), out_channels_(out_channels) {
  const bool size_ok = source.kind == PcmSampleKind::float32
                           ? source.bytes_per_sample == 4
                           : (source.kind == PcmSampleKind::unsigned8
                                  ? source.bytes_per_sample == 1
                                  : source.bytes_per_sample >= 2 && source.bytes_per_sample <= 4);
  // Later arithmetic relies on these bounds: the mono mix divides by the channel count, and the
  // rates are divided by each other and by their common divisor.
  if (!size_ok || source.channels < 1 || source.sample_rate_hz < 1000 || out_rate_hz < 1000 ||
      (out_channels != 1 && out_channels != 2)) {
    throw std::invalid_argument("format audio non pris en charge");
  }
  resample_ = source.sample_rate_hz != out_rate_hz;
  // From 44100 to 16000 Hz the divisor is 100, giving 160 phases and a step of 441; from 48000 to
  // 16000 Hz it is 16000, giving one phase and a step of 3.
  const int g = std::gcd(source.sample_rate_hz, out_rate_hz);
  phases_ = out_rate_hz / g;
  step_num_ = source.sample_rate_hz / g;
  // Only a lower output rate narrows the band. From 8000 to 16000 Hz the cut-off stays 0.9, and
  // reach_ is ceil(12 / 0.9) + 1 = 15; going down in rate lowers the cut-off and lengthens the
  // kernel in proportion.
  cutoff_ = PASS_BAND_SHARE * std::min(1.0, static_cast<double>(out_rate_hz) /
                                                static_cast<double>(source.sample_rate_hz));
  reach_ = static_cast<int>(std::ceil(KERNEL_ZERO_CROSSINGS / cutoff_)) + 1;
  weights_.resize(static_cast<std::size_t>(phases_));
  history_.resize(static_cast<std::size_t>(out_channels));
  if (resample_) {
    // Silence before the first sample, so the first outputs see a whole kernel.
    history_start_ = -reach_;
    for (auto& channel : history_) channel.assign(static_cast<std::size_t>(reach_), 0.0f);
  }
}

// The outer vector keeps its size after construction, so the returned reference stays valid when
// other phases are filled in.
const std::vector<float>& PcmConverter::weights(int phase) {
  auto& w = weights_[static_cast<std::size_t>(phase)];
  if (w.empty()) {
    // Taps base - reach + 1 .. base + reach, at their distance from base + phase / phases.
    const double half_width = KERNEL_ZERO_CROSSINGS / cutoff_;
    const double fraction = static_cast<double>(phase) / phases_;
    w.resize(static_cast<std::size_t>(2 * reach_));
    double total = 0.0;
    for (int j = 0; j < 2 * reach_; ++j) {
      // Tap reach_ - 1 is the sample at base_, at distance fraction; the next tap is the sample
      // after it, at fraction - 1.
      const double distance = fraction + reach_ - 1 - j;
      const double value = kernel(distance, cutoff_, half_width);
      w[static_cast<std::size_t>(j)] = static_cast<float>(value);
      total += value;
    }
    // A gain of exactly one for a constant signal.
    for (auto& v : w) v = static_cast<float>(v / total);
  }
  return w;
}

std::size_t PcmConverter::source_frame_bytes() const noexcept {
  return static_cast<std::size_t>(source_.bytes_per_sample) *
         static_cast<std::size_t>(source_.channels);
}

float PcmConverter::read_sample(const unsigned char* p) const noexcept {
  switch (source_.kind) {
    case PcmSampleKind::unsigned8:
      // Unsigned samples rest at 128: 0 reads as -1.0, 128 as 0.0 and 255 as just under 1.0.
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case PcmSampleKind::float32: {
      // Built byte by byte because a sample may sit at any alignment in the buffer.
      std::uint32_t bits =
          static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
      float value = 0.0f;
      static_assert(sizeof(value) == sizeof(bits));
      std::copy_n(reinterpret_cast<const unsigned char*>(&bits), sizeof(bits),
                  reinterpret_cast<unsigned char*>(&value));
      // A NaN or an infinity kept in history_ would spoil every output whose kernel covers it, so
      // it counts as silence.
      return std::isfinite(value) ? value : 0.0f;
    }
    case PcmSampleKind::signed_int:
      break;
  }
  // Integers of any container are left-justified: read them as the container's full scale.
  std::uint32_t bits = 0;
  const int n = source_.bytes_per_sample;
  // The last byte always lands in the top eight bits, which puts the sign bit in place for the
  // signed cast. The 16-bit sample 0x4000 becomes 0x40000000 and reads as 0.5.
  for (int i = 0; i < n; ++i) bits |= static_cast<std::uint32_t>(p[i]) << (8 * (4 - n + i));
  return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(bits)) / 2147483648.0);
}

void PcmConverter::convert(std::string_view source_frames, std::string& out) {
  const std::size_t frame_bytes = source_frame_bytes();
  const auto* data = reinterpret_cast<const unsigned char*>(source_frames.data());
  const std::size_t frames = source_frames.size() / frame_bytes;
  std::vector<float> values(static_cast<std::size_t>(out_channels_));
  for (std::size_t f = 0; f < frames; ++f) {
    const unsigned char* frame = data + f * frame_bytes;
    const auto at = [&](int channel) {
      return read_sample(frame + static_cast<std::size_t>(channel) * source_.bytes_per_sample);
    };
    // Mono takes the average, not the sum, so loud channels cannot exceed full scale: 0.5 and 0.25
    // give 0.375. Stereo takes the first two channels and ignores others, or doubles a single one.
    if (out_channels_ == 1) {
      double sum = 0.0;
      for (int c = 0; c < source_.channels; ++c) sum += at(c);
      values[0] = static_cast<float>(sum / source_.channels);
    } else {
      values[0] = at(0);
      values[1] = at(source_.channels > 1 ? 1 : 0);
    }
    push(values, out);
  }
  emit_ready(out);
}

void PcmConverter::convert_silence(std::size_t frames, std::string& out) {
  const std::vector<float> zeros(static_cast<std::size_t>(out_channels_), 0.0f);
  for (std::size_t f = 0; f < frames; ++f) push(zeros, out);
  emit_ready(out);
}

void PcmConverter::push(const std::vector<float>& frame_values, std::string& out) {
  if (!resample_) {
    for (float v : frame_values) append_sample(v, out);
    return;
  }
  for (std::size_t c = 0; c < history_.size(); ++c) history_[c].push_back(frame_values[c]);
}

void PcmConverter::emit_ready(std::string& out) {
  if (!resample_ || history_.empty()) return;
  // One past the last source position held. With a reach of 15 it starts at 0, and the first
  // output needs 16 source frames.
  const std::int64_t available = history_start_ + static_cast<std::int64_t>(history_[0].size());
  // An output sample is made once every source sample its kernel reaches has arrived.
  while (base_ + reach_ < available) {
    const std::vector<float>& w = weights(phase_);
    // Turns the source position of the kernel's first tap into an index in history_, whose element
    // 0 lies at history_start_.
    const auto first = static_cast<std::size_t>(base_ - reach_ + 1 - history_start_);
    for (const auto& channel : history_) {
      const float* x = channel.data() + first;
      double sum = 0.0;
      for (std::size_t j = 0; j < w.size(); ++j) sum += static_cast<double>(w[j]) * x[j];
      append_sample(static_cast<float>(sum), out);
    }
    // Whole-number stepping keeps the position from drifting over a long stream. With 160 phases
    // and a step of 441, phase 0 moves base_ by 2 and leaves phase 121; the next step moves it by
    // 3 and leaves 82.
    phase_ += step_num_;
    base_ += phase_ / phases_;
    phase_ %= phases_;
  }
  // Keep only what the next output sample's kernel still reaches.
  const std::int64_t drop = base_ - reach_ + 1 - history_start_;
  if (drop > 0) {
    // The erase is bounded by the buffer's size, and history_start_ moves by the same count, so
    // indices still match source positions.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(drop), history_[0].size());
    for (auto& channel : history_) {
      channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(n));
    }
    history_start_ += static_cast<std::int64_t>(n);
  }
}

}  // namespace quorix
