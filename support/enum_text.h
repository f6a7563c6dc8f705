#pragma once
// A two-way table between an enumeration and the texts that stand for it in settings files and
// bridge answers: one list, so that reading a text and writing one cannot disagree.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quorix {

template <class E>
using EnumText = std::pair<E, const char*>;

// The value that `text` names, if any (exact, case included).
template <class E, std::size_t N>
std::optional<E> enum_from_text(const EnumText<E> (&table)[N], std::string_view text) {
  for (const auto& [value, name] : table)
    if (text == name) return value;
  return std::nullopt;
}

// The text of `value`; the first entry's for a value the table lacks (a number cast to E).
template <class E, std::size_t N>
const char* enum_text(const EnumText<E> (&table)[N], E value) {
  for (const auto& [entry, name] : table)
    if (entry == value) return name;
  return table[0].second;
}

}  // namespace quorix
