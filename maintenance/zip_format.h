#pragma once
// The numbers of the ZIP format that both the reader and the writer of archives use.
#include <cstdint>

namespace quorix::maintenance::zip {

inline constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
inline constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
inline constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
inline constexpr std::uint16_t FLAG_UTF8 = 0x0800;  // names (and comments) are UTF-8
inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_DEFLATED = 8;

}  // namespace quorix::maintenance::zip
