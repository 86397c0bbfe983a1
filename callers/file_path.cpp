/*
 * Checks a typed path one character at a time, then rewrites its separators and any drive prefix
 * for this host.
 */
#include "callers/file_path.h"

namespace callview {

namespace {
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool has_drive(std::string_view typed) { return typed.size() >= 2 && is_letter(typed[0]) && typed[1] == ':'; }

bool valid_character(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed, and refused as
  // control characters.
  if (static_cast<unsigned char>(c) < 32) return false;
  return std::string_view("*?\"+,:;<=>[]|").find(c) == std::string_view::npos;
}
}  // namespace

std::optional<std::string> host_path(std::string_view typed) {
  const bool drive = has_drive(typed);
  std::string_view rest = drive ? typed.substr(2) : typed;
  for (char c : rest) {
    if (!valid_character(c)) return std::nullopt;
  }
  std::string path;
  path.reserve(rest.size() + 2);
  for (char c : rest) path += c == '\\' ? '/' : c;
  if (drive) {
    // The drive is the current directory, whatever follows it.
    const size_t first = path.find_first_not_of('/');
    // Leading slashes go, so "C:\LOGS\A" gives "./LOGS/A", not a path from the root.
    path = "./" + (first == std::string::npos ? std::string() : path.substr(first));
  }
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace callview
