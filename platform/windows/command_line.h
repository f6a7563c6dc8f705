#pragma once
// The command line of a Windows child process. Windows hands a child one string; the child's
// C runtime cuts it back into arguments by its own rules (spaces and tabs separate, double
// quotes group, backslashes are literal except before a double quote). Quoting by those rules
// gives the child exactly the argument vector it was meant to have.
#include <string>
#include <vector>

namespace quorix::windows {

// One argument, quoted when it must be (empty, or holding a space, a tab, a line break or a
// double quote): backslashes before a double quote, and before the closing quote, are
// doubled, and each double quote is escaped.
std::wstring quote_argument(const std::wstring& argument);

// The program (first) and its arguments. The program is only put between quotes when needed:
// the C runtime reads the first word without the backslash rules, and a Windows path holds no
// double quote.
std::wstring command_line(const std::vector<std::wstring>& argv);

}  // namespace quorix::windows
