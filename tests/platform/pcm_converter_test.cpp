// The conversion of a microphone's own format to the listening loop's 16 kHz 16-bit blocks:
// tones of every source format come out at their frequency and level, what lies above the
// output's band does not fold back into it, and a stream fed in pieces gives the same samples
// as one fed at once.
#include "platform/pcm_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace quorix {
namespace {

std::vector<double> samples_of(const std::string& pcm16) {
  std::vector<double> out(pcm16.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto lo = static_cast<unsigned char>(pcm16[2 * i]);
    const auto hi = static_cast<unsigned char>(pcm16[2 * i + 1]);
    out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return out;
}

// One sample in the source's encoding.
void put_sample(const PcmFormat& f, double value, std::string& out) {
  if (f.kind == PcmSampleKind::float32) {
    const auto v = static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    return;
  }
  if (f.kind == PcmSampleKind::unsigned8) {
    out.push_back(static_cast<char>(std::lround(std::clamp(value * 128.0 + 128.0, 0.0, 255.0))));
    return;
  }
  const int bits_total = 8 * f.bytes_per_sample;
  const double scale = std::ldexp(1.0, bits_total - 1);
  const auto v =
      static_cast<std::int64_t>(std::clamp(std::round(value * scale), -scale, scale - 1.0));
  for (int i = 0; i < f.bytes_per_sample; ++i) {
    out.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff));
  }
}

// `seconds` of a sine in every channel (channel c at amplitude * (1 - 0.2 c), so a mix is
// the channels' mean).
std::string tone(const PcmFormat& f, double hz, double amplitude, double seconds) {
  std::string out;
  const auto frames = static_cast<std::size_t>(seconds * f.sample_rate_hz);
  for (std::size_t n = 0; n < frames; ++n) {
    const double s =
        std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / f.sample_rate_hz);
    for (int c = 0; c < f.channels; ++c) put_sample(f, amplitude * (1.0 - 0.2 * c) * s, out);
  }
  return out;
}

double rms(const std::vector<double>& s, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The tone's frequency from its upward zero crossings.
double frequency(const std::vector<double>& s, std::size_t from, std::size_t to, int rate) {
  std::vector<double> crossings;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0.0 && s[i] >= 0.0) {
      crossings.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    }
  }
  if (crossings.size() < 2) return 0.0;
  return rate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

struct FormatCase {
  const char* what;
  PcmFormat format;
};

const std::vector<FormatCase> SOURCES = {
    {"float 48 kHz stereo (a usual mix format)", {PcmSampleKind::float32, 4, 2, 48000}},
    {"float 44.1 kHz stereo", {PcmSampleKind::float32, 4, 2, 44100}},
    {"16-bit 44.1 kHz mono", {PcmSampleKind::signed_int, 2, 1, 44100}},
    {"24-bit 48 kHz stereo", {PcmSampleKind::signed_int, 3, 2, 48000}},
    {"32-bit 96 kHz, four channels", {PcmSampleKind::signed_int, 4, 4, 96000}},
    {"8-bit 8 kHz mono (upsampled)", {PcmSampleKind::unsigned8, 1, 1, 8000}},
    {"16-bit 16 kHz stereo (no resampling)", {PcmSampleKind::signed_int, 2, 2, 16000}},
    {"float 44101 Hz mono (a rate prime to the output's)", {PcmSampleKind::float32, 4, 1, 44101}},
};

TEST(PcmConverter, ToneOfEverySourceFormatKeepsItsFrequencyLevelAndLength) {
  constexpr double HZ = 1000.0;
  constexpr double AMPLITUDE = 0.5;
  constexpr double SECONDS = 2.0;
  for (const auto& c : SOURCES) {
    SCOPED_TRACE(c.what);
    PcmConverter converter(c.format, 16000, 1);
    std::string out;
    converter.convert(tone(c.format, HZ, AMPLITUDE, SECONDS), out);
    const auto s = samples_of(out);
    // Only the kernel's reach (well under 10 ms) may still be held back.
    EXPECT_NEAR(static_cast<double>(s.size()), SECONDS * 16000, 160.0);
    ASSERT_GT(s.size(), 16000u);
    // The mono mix is the channels' mean: amplitude times (1 - 0.1 (channels - 1)).
    const double mean_gain = 1.0 - 0.1 * (c.format.channels - 1);
    const double want_rms = AMPLITUDE * mean_gain * 32768.0 / std::sqrt(2.0);
    const double tolerance = c.format.kind == PcmSampleKind::unsigned8 ? 0.03 : 0.01;
    EXPECT_NEAR(rms(s, 4000, s.size() - 4000), want_rms, want_rms * tolerance);
    EXPECT_NEAR(frequency(s, 4000, s.size() - 4000, 16000), HZ, 1.0);
  }
}

TEST(PcmConverter, WhatLiesAboveTheOutputBandDoesNotFoldIntoIt) {
  // 12 kHz at 48 kHz would fold to 4 kHz at 16 kHz, well inside the speech band.
  const PcmFormat source{PcmSampleKind::float32, 4, 1, 48000};
  PcmConverter converter(source, 16000, 1);
  std::string out;
  converter.convert(tone(source, 12000.0, 0.5, 1.0), out);
  const auto s = samples_of(out);
  ASSERT_GT(s.size(), 8000u);
  const double full = 0.5 * 32768.0 / std::sqrt(2.0);
  EXPECT_LT(rms(s, 2000, s.size() - 2000), full * 0.01);
}

TEST(PcmConverter, PiecesOfAnySizeGiveTheSameSamplesAsOneWholeChunk) {
  for (const auto& c : SOURCES) {
    SCOPED_TRACE(c.what);
    const std::string input = tone(c.format, 700.0, 0.4, 1.0);
    PcmConverter whole(c.format, 16000, 1);
    std::string expected;
    whole.convert(input, expected);

    PcmConverter pieces(c.format, 16000, 1);
    std::string got;
    std::mt19937 gen(7);
    // Odd sizes, so that pieces also split frames and samples.
    std::uniform_int_distribution<std::size_t> size(1, 2000);
    std::string carry;
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t n = std::min(size(gen), input.size() - at);
      carry.append(input, at, n);
      at += n;
      // The capture hands whole frames only: keep the partial one for the next piece.
      const std::size_t whole_bytes =
          carry.size() / pieces.source_frame_bytes() * pieces.source_frame_bytes();
      pieces.convert(std::string_view(carry).substr(0, whole_bytes), got);
      carry.erase(0, whole_bytes);
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(PcmConverter, SameRateSixteenBitMonoIsPassedThroughUnchanged) {
  const PcmFormat source{PcmSampleKind::signed_int, 2, 1, 16000};
  std::string input;
  for (int v : {0, 1, -1, 32767, -32768, 12345, -2222}) {
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    input.push_back(static_cast<char>(bits & 0xff));
    input.push_back(static_cast<char>(bits >> 8));
  }
  PcmConverter converter(source, 16000, 1);
  std::string out;
  converter.convert(input, out);
  EXPECT_EQ(out, input);
}

TEST(PcmConverter, OutOfRangeFloatsSaturateAndNonNumbersAreSilence) {
  const PcmFormat source{PcmSampleKind::float32, 4, 1, 16000};
  std::string input;
  for (double v : {1.5, -1.5, std::nan(""), 0.25}) put_sample(source, v, input);
  PcmConverter converter(source, 16000, 1);
  std::string out;
  converter.convert(input, out);
  EXPECT_EQ(samples_of(out), (std::vector<double>{32767, -32768, 0, 8192}));
}

TEST(PcmConverter, SilencePacketsAndStereoOutput) {
  const PcmFormat source{PcmSampleKind::float32, 4, 2, 48000};
  PcmConverter mono(source, 16000, 1);
  std::string out;
  mono.convert_silence(48000, out);
  const auto s = samples_of(out);
  EXPECT_NEAR(static_cast<double>(s.size()), 16000.0, 160.0);
  EXPECT_EQ(rms(s, 0, s.size()), 0.0);

  // Stereo output keeps the first two channels apart; a mono source is copied to both.
  PcmConverter stereo(source, 16000, 2);
  std::string two;
  stereo.convert(tone(source, 1000.0, 0.5, 1.0), two);
  const auto both = samples_of(two);
  std::vector<double> left;
  std::vector<double> right;
  for (std::size_t i = 0; i + 1 < both.size(); i += 2) {
    left.push_back(both[i]);
    right.push_back(both[i + 1]);
  }
  const double l = rms(left, 2000, left.size() - 2000);
  const double r = rms(right, 2000, right.size() - 2000);
  EXPECT_NEAR(r / l, 0.8, 0.01);

  const PcmFormat mono_source{PcmSampleKind::signed_int, 2, 1, 16000};
  PcmConverter copied(mono_source, 16000, 2);
  std::string dup;
  copied.convert(std::string("\x10\x20", 2), dup);
  EXPECT_EQ(dup, std::string("\x10\x20\x10\x20", 4));
}

TEST(PcmConverter, RefusesFormatsItCannotRead) {
  const std::vector<std::pair<PcmFormat, int>> bad = {
      {{PcmSampleKind::float32, 8, 2, 48000}, 1},     // 64-bit floats
      {{PcmSampleKind::signed_int, 5, 2, 48000}, 1},  // no such container
      {{PcmSampleKind::signed_int, 2, 0, 48000}, 1},  // no channel
      {{PcmSampleKind::signed_int, 2, 2, 0}, 1},      // no rate
      {{PcmSampleKind::signed_int, 2, 2, 48000}, 3},  // three output channels
  };
  for (const auto& [format, channels] : bad) {
    EXPECT_THROW(PcmConverter(format, 16000, channels), std::invalid_argument);
  }
}

}  // namespace
}  // namespace quorix
