// Shell patterns over file names, as a user types them to choose files:
// '*' any run of characters, '?' one character, "[...]" one of a set
// ("[a-z]", "[!0-9]" or "[^0-9]" for one outside it), '\' takes the next
// character as it is. Names and patterns are UTF-8 and matched by
// character, the same on every system; a byte that is not UTF-8 is a
// character of its own.
#pragma once

#include <string>

namespace vamor {

bool MatchesNamePattern(const std::string& pattern, const std::string& name);

// True when the text holds any of the pattern characters '*', '?', '['.
bool IsNamePattern(const std::string& text);

}  // namespace vamor
