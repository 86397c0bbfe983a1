#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace callview {

// Turns the path the operator typed (drive part and name joined) into a path of this host.
// A leading one-letter drive with a colon names the current directory; "\" and "/" both
// separate directories. nullopt when the name is not valid: a wildcard, a control character,
// one of "+,:;<=>[]| (a colon only right after the drive letter), or an empty name.
std::optional<std::string> host_path(std::string_view typed);

}  // namespace callview
