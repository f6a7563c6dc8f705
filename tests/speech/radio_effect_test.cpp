/*
 * Checks the effect that filters, saturates and echoes speech, from its numeric helpers through
 * whole sample lists to WAV files rewritten in place. The small builders, le16 up to riff,
 * assemble WAV bytes by hand, so that unusual or broken headers can be tried; samples_of goes the
 * other way. Mono 16-bit PCM comes back under a plain header with as many samples as before. The
 * other inputs tried give no bytes, and their file stays as it was. The comparison with the Python
 * reference is skipped where python3 cannot be run.
 */
#include "speech/radio_effect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "speech/wav_file.h"
#include "tests/common/temp_dir.h"

namespace quorix::speech {
namespace {

using test::TempDir;

std::string le16(std::uint16_t v) {
  // Low byte first, so 16000 (0x3E80) gives 80 3E. The braces build the string from two
  // characters, so a zero byte is kept.
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) {
  return le16(static_cast<std::uint16_t>(v & 0xFFFF)) + le16(static_cast<std::uint16_t>(v >> 16));
}

std::string chunk(std::string_view id, std::string_view body) {
  std::string out(id);
  out += le32(static_cast<std::uint32_t>(body.size()));
  out += body;
  // RIFF chunks start on even offsets. The pad byte is not counted in the size: "abc" is announced
  // as 3 but takes 4 bytes.
  if (body.size() % 2 == 1) out += '\0';
  return out;
}

std::string fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits) {
  // Bytes for one sample of all channels, with bits rounded up to whole bytes: mono 16-bit gives
  // 2, stereo 4, mono 24-bit 3. Multiplied by the rate it gives the bytes per second.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

std::string riff(std::string_view chunks) {
  // The RIFF size leaves out its own 8-byte header but includes the 4 letters of "WAVE".
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" +
         std::string(chunks);
}

std::string pcm_bytes(const std::vector<std::int16_t>& samples) {
  std::string out;
  // The cast keeps the two's complement bits: -2000 becomes 0xF830, stored as 30 F8.
  for (std::int16_t s : samples) out += le16(static_cast<std::uint16_t>(s));
  return out;
}

std::vector<std::int16_t> samples_of(const std::string& wav) {
  std::optional<WavLayout> layout = parse_wav_layout(wav);
  // ASSERT cannot be used in a function that returns a value, hence the early return; the empty
  // list then fails the caller's comparison as well.
  EXPECT_TRUE(layout.has_value());
  if (!layout) return {};
  return read_pcm16_samples(wav, *layout);
}

TEST(RadioEffect, EchoDelayForCommonRates) {
  // The delays fit rate × 0.018, truncated and at least 1: 22050 gives 396.9, so 396, and 50 gives
  // 0.9, so 1. For 24000 and 48000 the floating-point product falls just below 432 and 864, hence
  // 431 and 863.
  const std::pair<std::uint32_t, std::size_t> cases[] = {
      {16000, 288}, {22050, 396}, {24000, 431}, {44100, 793},
      {48000, 863}, {8000, 144},  {50, 1},      {0, 1},
  };
  for (auto [rate, delay] : cases) EXPECT_EQ(radio_echo_delay(rate), delay) << rate;
}

TEST(RadioEffect, SaturationLimitAndTruncation) {
  // Beyond 9000 only 0.3 of the excess is kept: 20000 gives 9000 + 0.3 × 11000 = 12300. 100000
  // would give 36300 and is held at 32767. Fractions are cut towards zero, so -1.5 gives -1.
  const std::pair<double, std::int16_t> cases[] = {
      {20000.0, 12300},    {-20000.0, -12300}, {-0.7, 0},        {1.9, 1},
      {9000.0, 9000},      {9001.0, 9000},     {-9001.0, -9000}, {100000.0, 32767},
      {-100000.0, -32768}, {0.0, 0},           {-1.5, -1},
  };
  for (auto [value, expected] : cases) EXPECT_EQ(radio_shape_sample(value), expected) << value;
}

// Worked by hand from the filter equations: at 100 Hz the echo is one sample late.
//   band = 495, 173.25, 33.4125, -25.059375
//   out  = 495, 173.25 + 79.2, 33.4125 + 27.72, -25.059375 + 5.346 (truncated)
TEST(RadioEffect, HandComputedImpulse) {
  const std::vector<std::int16_t> input = {1000, 0, 0, 0};
  // The last sum is about -19.71; cutting towards zero makes it -19, where rounding would give
  // -20.
  EXPECT_EQ(radio_effect_samples(input, 100), (std::vector<std::int16_t>{495, 252, 61, -19}));
}

TEST(RadioEffect, EchoStartsAfterTheDelay) {
  // 400 samples, so that the delay of 288 at 16000 Hz falls well inside the list.
  std::vector<std::int16_t> input(400, 0);
  input[0] = 1000;
  std::vector<std::int16_t> out = radio_effect_samples(input, 16000);
  ASSERT_EQ(out.size(), input.size());
  EXPECT_EQ(out[0], 495);
  // The filtered impulse has died away long before sample 288, where its echo appears.
  for (std::size_t i = 100; i < 288; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[288], 79);  // 0.16 × 495
  EXPECT_EQ(out[289], 27);  // 0.16 × 173.25
}

TEST(RadioEffect, SilenceStaysSilentWithTheSameLength) {
  // Longer than the delay of 396 at 22050 Hz, so the echo is taken from earlier output too and
  // must add nothing.
  const std::vector<std::int16_t> input(1000, 0);
  EXPECT_EQ(radio_effect_samples(input, 22050), input);
}

// A test signal with quiet, loud and clipping passages; deterministic.
std::vector<std::int16_t> test_signal(std::size_t n) {
  std::vector<std::int16_t> out(n);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
    // system.
    state = state * 1664525u + 1013904223u;
    const int noise = static_cast<int>(state >> 16) - 32768;
    // Blocks of 500 samples in turn: noise within ±512, noise within ±8192, noise over the full
    // range, then a square wave at both limits with a period of 40. 4000 samples go through the
    // cycle twice, while 300 stay in the quiet block.
    const std::size_t section = (i / 500) % 4;
    const int value = section == 0 ? noise / 64 : section == 1 ? noise / 4 : noise;
    out[i] = static_cast<std::int16_t>(section == 3 ? (i % 40 < 20 ? 32767 : -32768) : value);
  }
  return out;
}

bool python_available() {
  // The command does nothing, so a status of 0 only means that the interpreter could be started.
  return std::system("python3 -c pass > /dev/null 2>&1") == 0;
}

std::vector<long> run_reference(const std::filesystem::path& wav,
                                const std::filesystem::path& txt) {
  const std::string command = "python3 '" +
                              test::data_file("speech/radio_effect_reference.py").string() + "' '" +
                              wav.string() + "' '" + txt.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<long> values;
  std::ifstream in(txt);
  // Reads up to the first thing that is not a number. If the script failed and wrote nothing, the
  // list is empty and the caller's size check stops the test.
  for (long v = 0; in >> v;) values.push_back(v);
  return values;
}

// The file processed in place against an independent implementation in Python, at rates whose
// delays differ (431 is the one where the product falls just below an integer).
TEST(RadioEffect, FileMatchesReferenceImplementation) {
  if (!python_available()) GTEST_SKIP() << "python3 is not available";
  for (std::uint32_t rate : {16000u, 22050u, 24000u, 8000u}) {
    TempDir dir;
    const std::vector<std::int16_t> input = test_signal(4000);
    const auto wav = dir / "in.wav";
    test::write_text(wav, make_pcm16_mono_wav(rate, input));
    // Must run before apply_radio_effect(), which overwrites the same file. The reference puts the
    // rate first, hence one value more than there are samples and the `i + 1` below.
    std::vector<long> expected = run_reference(wav, dir / "expected.txt");
    ASSERT_EQ(expected.size(), input.size() + 1);
    ASSERT_EQ(expected[0], static_cast<long>(rate));

    apply_radio_effect(wav);
    std::string out = test::read_text(wav);
    std::optional<WavLayout> layout = parse_wav_layout(out);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->sample_rate, rate);
    EXPECT_EQ(layout->channels, 1);
    EXPECT_EQ(layout->bits_per_sample, 16);
    std::vector<std::int16_t> got = read_pcm16_samples(out, *layout);
    ASSERT_EQ(got.size(), input.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Every mismatch is counted but only the first four are printed, so a wrong filter does not
      // flood the output.
      if (got[i] != expected[i + 1] && ++mismatches < 5)
        ADD_FAILURE() << "rate " << rate << " sample " << i << ": " << got[i]
                      << " != " << expected[i + 1];
    }
    EXPECT_EQ(mismatches, 0u) << rate;
    EXPECT_FALSE(std::filesystem::exists(dir / "in.wav.radio.tmp"));
  }
}

TEST(RadioEffect, OtherChunksAreDroppedAndOddChunksSkipped) {
  const std::vector<std::int16_t> input = test_signal(300);
  // A LIST chunk of odd size (with its pad byte) between fmt and data, extra bytes after data.
  const std::string wav = riff(chunk("fmt ", fmt_body(1, 1, 16000, 16)) + chunk("LIST", "abc") +
                               chunk("data", pcm_bytes(input)) + chunk("junk", "zz"));
  std::optional<std::string> out = radio_effect_wav_bytes(wav);
  ASSERT_TRUE(out);
  // Compared byte for byte with a file that has only the format and the data, so LIST and junk are
  // gone. 300 samples also reach past the delay of 288.
  EXPECT_EQ(*out, make_pcm16_mono_wav(16000, radio_effect_samples(input, 16000)));
}

TEST(RadioEffect, OddDataSizeDropsTheHalfSample) {
  const std::vector<std::int16_t> input = {1000, -2000, 3000};
  const std::string wav =
      riff(chunk("fmt ", fmt_body(1, 1, 22050, 16)) + chunk("data", pcm_bytes(input) + "\x7f"));
  // The data chunk announces 7 bytes: three samples and a lone byte, which must not become a
  // fourth sample.
  std::optional<std::string> out = radio_effect_wav_bytes(wav);
  ASSERT_TRUE(out);
  EXPECT_EQ(samples_of(*out), radio_effect_samples(input, 22050));
}

TEST(RadioEffect, ExtensiblePcmIsProcessedAsPcm) {
  const std::vector<std::int16_t> input = test_signal(50);
  // The 22 counts what follows it: 2 + 4 + 2 + 14 bytes. The inner le16(1) marks the content as
  // PCM. The length 14 is given explicitly because the text holds zero bytes and would otherwise
  // end at the first.
  std::string fmt = fmt_body(WAVE_FORMAT_EXTENSIBLE, 1, 16000, 16) + le16(22) + le16(16) + le32(4) +
                    le16(1) +
                    std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  std::optional<std::string> out =
      radio_effect_wav_bytes(riff(chunk("fmt ", fmt) + chunk("data", pcm_bytes(input))));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, make_pcm16_mono_wav(16000, radio_effect_samples(input, 16000)));
}

TEST(RadioEffect, FilesThatAreNotMono16BitPcmAreLeftByteForByte) {
  const std::string samples = pcm_bytes(test_signal(64));
  const std::string good = riff(chunk("fmt ", fmt_body(1, 1, 16000, 16)) + chunk("data", samples));
  // The data chunk still announces its 128 bytes, but only 118 are left.
  std::string truncated = good.substr(0, good.size() - 10);
  std::string bad_magic = good;
  bad_magic[8] = 'X';
  std::string float_fmt = fmt_body(3, 1, 16000, 32);
  // It claims 16 bits like an accepted file; only the inner tag, 3 instead of 1, tells it apart.
  std::string extensible_float =
      fmt_body(WAVE_FORMAT_EXTENSIBLE, 1, 16000, 16) + le16(22) + le16(16) + le32(4) + le16(3) +
      std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  const std::pair<const char*, std::string> cases[] = {
      {"stereo", riff(chunk("fmt ", fmt_body(1, 2, 16000, 16)) + chunk("data", samples))},
      {"8-bit", riff(chunk("fmt ", fmt_body(1, 1, 16000, 8)) + chunk("data", samples))},
      {"24-bit",
       riff(chunk("fmt ", fmt_body(1, 1, 16000, 24)) + chunk("data", samples.substr(0, 63)))},
      {"float", riff(chunk("fmt ", float_fmt) + chunk("data", samples))},
      {"extensible float", riff(chunk("fmt ", extensible_float) + chunk("data", samples))},
      {"truncated data", truncated},
      {"not WAVE", bad_magic},
      {"no data chunk", riff(chunk("fmt ", fmt_body(1, 1, 16000, 16)))},
      {"data before fmt", riff(chunk("data", samples) + chunk("fmt ", fmt_body(1, 1, 16000, 16)))},
      {"short fmt",
       riff(chunk("fmt ", fmt_body(1, 1, 16000, 16).substr(0, 12)) + chunk("data", samples))},
      {"empty data", riff(chunk("fmt ", fmt_body(1, 1, 16000, 16)) + chunk("data", ""))},
      {"one byte of data", riff(chunk("fmt ", fmt_body(1, 1, 16000, 16)) + chunk("data", "\x01"))},
      {"zero rate", riff(chunk("fmt ", fmt_body(1, 1, 0, 16)) + chunk("data", samples))},
      {"header only", good.substr(0, 20)},
      {"empty file", ""},
  };
  // Each input goes through both entry points: the file must be unchanged after the call, and the
  // function on bytes must return nothing.
  for (const auto& [name, bytes] : cases) {
    TempDir dir;
    const auto path = dir / "x.wav";
    test::write_text(path, bytes);
    apply_radio_effect(path);
    EXPECT_EQ(test::read_text(path), bytes) << name;
    EXPECT_FALSE(radio_effect_wav_bytes(bytes).has_value()) << name;
  }
}

TEST(RadioEffect, MissingFileIsIgnored) {
  TempDir dir;
  // A missing file raises no exception, and no file is created in its place.
  apply_radio_effect(dir / "absent.wav");
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.wav"));
}

}  // namespace
}  // namespace quorix::speech
