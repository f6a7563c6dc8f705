/*
 * Reads and writes WAV files held in memory. parse_wav_layout walks the chunks and returns where
 * the samples lie and in what format; read_pcm16_samples then decodes that range.
 * make_pcm16_mono_wav goes the other way and writes a minimal file of 44 header bytes plus
 * samples. Values are assembled byte by byte, low byte first, so the machine's byte order doesn't
 * matter.
 */
#include "speech/wav_file.h"

#include <cstring>

namespace quorix::speech {
namespace {

std::uint16_t u16_at(std::string_view b, std::size_t at) {
  // The casts stop a byte of 0x80 or more from being sign-extended where char is signed. Nothing
  // checks the range here: the caller must ensure that at + 1 is inside b.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16_at(b, at)) |
         (static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16);
}

void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

// The tail shared by the GUIDs of the standard sub-formats, after their 2-byte format code:
// 0000-0010-8000-00AA00389B71.
constexpr unsigned char SUBFORMAT_GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

std::optional<WavLayout> parse_wav_layout(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
    return std::nullopt;
  WavLayout layout;
  bool have_format = false;
  // 64-bit positions keep body + chunk_size from wrapping, even with the largest 32-bit chunk
  // size.
  std::uint64_t pos = 12;
  const std::uint64_t size = bytes.size();
  while (pos + 8 <= size) {
    const std::string_view id = bytes.substr(pos, 4);
    const std::uint64_t chunk_size = u32_at(bytes, pos + 4);
    const std::uint64_t body = pos + 8;
    if (body + chunk_size > size) return std::nullopt;  // cut short, data chunk included
    if (id == "fmt ") {
      if (chunk_size < 16) return std::nullopt;
      layout.format_tag = u16_at(bytes, body);
      layout.channels = u16_at(bytes, body + 2);
      layout.sample_rate = u32_at(bytes, body + 4);
      layout.bits_per_sample = u16_at(bytes, body + 14);
      // If the chunk is too short or the GUID tail differs, the tag stays WAVE_FORMAT_EXTENSIBLE,
      // so a caller can tell it from plain PCM.
      if (layout.format_tag == WAVE_FORMAT_EXTENSIBLE) {
        // cbSize (2), valid bits (2), channel mask (4), then the sub-format GUID (16).
        if (chunk_size >= 40 && std::memcmp(bytes.data() + body + 26, SUBFORMAT_GUID_TAIL,
                                            sizeof SUBFORMAT_GUID_TAIL) == 0)
          layout.format_tag = u16_at(bytes, body + 24);
      }
      have_format = true;
    } else if (id == "data") {
      // A data chunk is accepted only after its format is known.
      if (!have_format) return std::nullopt;
      layout.data_offset = static_cast<std::size_t>(body);
      layout.data_size = static_cast<std::size_t>(chunk_size);
      return layout;
    }
    // Chunks start at even distances: a 5-byte body at 20 is followed by a pad byte, so the next
    // header is at 26.
    pos = body + chunk_size + (chunk_size & 1);
  }
  return std::nullopt;
}

std::vector<std::int16_t> read_pcm16_samples(std::string_view bytes, const WavLayout& layout) {
  // The layout must come from these same bytes, as it isn't checked again. An odd last byte is
  // dropped: 7 bytes give 3 samples.
  const std::size_t count = layout.data_size / 2;
  std::vector<std::int16_t> samples(count);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + layout.data_offset);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return samples;
}

std::string make_pcm16_mono_wav(std::uint32_t sample_rate, std::span<const std::int16_t> samples) {
  const std::uint64_t data_size = static_cast<std::uint64_t>(samples.size()) * 2;
  std::string out;
  out.reserve(static_cast<std::size_t>(44 + data_size));
  out += "RIFF";
  // This size leaves out the first 8 bytes of the file: 3 samples make 6 data bytes, 42 here and
  // 50 in all.
  put_u32(out, static_cast<std::uint32_t>(36 + data_size));
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, WAVE_FORMAT_PCM);
  put_u16(out, 1);  // channels
  put_u32(out, sample_rate);
  put_u32(out, sample_rate * 2u);  // bytes per second
  put_u16(out, 2);                 // block align
  put_u16(out, 16);                // bits per sample
  out += "data";
  put_u32(out, static_cast<std::uint32_t>(data_size));
  const std::size_t header = out.size();
  out.resize(header + static_cast<std::size_t>(data_size));
  auto* data = reinterpret_cast<unsigned char*>(out.data() + header);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Going through unsigned keeps the bit pattern: -2 becomes 0xFFFE, stored as FE FF.
    const auto u = static_cast<std::uint16_t>(samples[i]);
    data[2 * i] = static_cast<unsigned char>(u & 0xFF);
    data[2 * i + 1] = static_cast<unsigned char>(u >> 8);
  }
  return out;
}

}  // namespace quorix::speech
