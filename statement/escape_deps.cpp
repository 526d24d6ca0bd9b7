// Stand-in until the conversion module's own routine replaces it.
#include "statement/escape_deps.h"

#include <cstring>

// With target length 26, "{ts '2024-01-02 03:04:05'}" becomes "2024-01-02-03.04.05.000000".
void normalizeTimestampText(const char* source, char* target, uint64_t sourceLength, uint64_t targetLength) {
  std::memset(target, '0', targetLength);
  static constexpr char prefix[] = "{ts '";
  constexpr uint64_t prefixLength = sizeof(prefix) - 1;
  // Without a closing quote, everything after the prefix is taken.
  if (sourceLength >= prefixLength && std::memcmp(source, prefix, prefixLength) == 0) {
    source += prefixLength;
    sourceLength -= prefixLength;
    if (const void* quote = std::memchr(source, '\'', sourceLength))
      sourceLength = static_cast<uint64_t>(static_cast<const char*>(quote) - source);
  }
  std::memcpy(target, source, sourceLength < targetLength ? sourceLength : targetLength);
  static constexpr struct {
    uint64_t at;
    char c;
  } separators[] = {{10, '-'}, {13, '.'}, {16, '.'}, {19, '.'}};
  // Runs after the copy, since it overwrites the source's own separators. Positions beyond a short
  // target are skipped: length 19 gets no period at 19.
  for (const auto& s : separators)
    if (s.at < targetLength) target[s.at] = s.c;
  target[targetLength] = 0;
}
