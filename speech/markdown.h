#pragma once
// Formatting marks that a language model puts in its replies, removed before speech so that the
// voice does not read out asterisks and number signs. The chat keeps the text as it was.
#include <string>
#include <string_view>

namespace quorix::speech {

// Removes, in this order: runs of backquotes; one to six "#" at the start of a line with the
// blanks after them; a bullet ("-", "*" or "+" after optional spaces or tabs at the start of a
// line) with the blanks after it; the marks of **bold**, __bold__, *italic* and _italic_ (the
// single marks only when not inside a word), keeping the enclosed text; finally every remaining
// "*", "_", "#" and "`". Lines end at line feeds. Invalid UTF-8 bytes become U+FFFD.
std::string strip_markdown_for_speech(std::string_view text);

}  // namespace quorix::speech
