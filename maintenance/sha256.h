#pragma once
// SHA-256 digests, to check a downloaded file against the digest its publisher gives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorix::maintenance {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits. Ends the computation: call once.
  std::string hex_digest();

 private:
  void compress(const unsigned char* block);

  std::array<std::uint32_t, 8> state_{};
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_bytes_ = 0;
};

std::string sha256_hex(std::string_view bytes);
// The digest of a file's content. Throws DownloadError when it cannot be read.
std::string sha256_file_hex(const std::filesystem::path& path);

}  // namespace quorix::maintenance
