/*
 * Turns a stored text value and the connection's current options into the library, name and
 * numbers held in PACKAGE_SETTINGS. loadPackageSettings finds the text, has scanPackageValue split
 * it, compares its part with the suffix packageSuffix works out, and then either takes the result
 * or repairs and stores it. The flags nameSet and librarySet, raised by setPackageName, keep a
 * caller's choice from being replaced by the stored one. suffixApplied records whether the name
 * already ends in its four suffix characters; setting a name clears it, so a load must follow
 * before that name is complete.
 */
#include "host/odbcpkg.h"

#include <algorithm>
#include <cstring>

#include "core/globals.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "platform/installer.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// With Unicode SQL text the same options make another package.
constexpr char kUnicodeAlphabet[] = "9876543210ZYXWVUTSRQPONMLKJIHGFEDCBA";
constexpr uint32_t kAlphabetSize = sizeof kAlphabet - 1;

// Stands in the fourth number until a scan reads one.
constexpr uint32_t kNotScanned = 0xFFFFFFFFu;

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay as they are and the
// length does not change.
void upperCase(BoundedStr& text) {
  for (char* p = text.data(); *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

void upperCase(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the first `characters` characters of UTF-8 text.
size_t prefixOfCharacters(const char* text, size_t bytes, size_t characters) {
  size_t i = 0;
  // Stops at the first byte of the character after the last one kept, so no character is split:
  // for two characters of "a", a two-byte letter and "b", the answer is 3.
  for (size_t seen = 0; i < bytes; ++i) {
    if (isContinuation(text[i])) continue;
    if (seen++ == characters) break;
  }
  return i;
}

void keepCharacters(BoundedStr& text, size_t characters) {
  text.setLength(prefixOfCharacters(text.text(), static_cast<size_t>(text.length()), characters));
}

bool isNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool isLibraryChar(char c) {
  return isNameChar(c) || c == '$' || c == '@' || c == '.' || c == '#' || c == '"';
}

}  // namespace

int scanPackageValue(const char* text, size_t nameWidth, size_t partWidth, PackageValueParts& parts) {
  const char* p = text;
  // An empty run is a failure that leaves both the position and the output untouched, so values
  // the caller put there beforehand survive. On success the output needs width + 1 bytes for the
  // terminator.
  auto scanSet = [&p](bool (*allowed)(char), size_t width, char* out) {
    size_t n = 0;
    while (n < width && p[n] && allowed(p[n])) {
      out[n] = p[n];
      ++n;
    }
    if (n == 0) return false;
    out[n] = 0;
    p += n;
    return true;
  };
  auto literal = [&p](char c) {
    if (*p != c) return false;
    ++p;
    return true;
  };
  // A %u conversion: blanks, a sign, at least one digit; a negative number
  // wraps and one beyond 32 bits saturates, as the C library's reading does.
  auto number = [&p](uint32_t& out) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    uint64_t value = 0;
    // Once the value passes 32 bits the remaining digits are consumed but no longer added, so the
    // 64-bit sum cannot overflow and the scan resumes after the whole number.
    for (; *p >= '0' && *p <= '9'; ++p)
      if (value <= 0xFFFFFFFFu) value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFu)
      out = 0xFFFFFFFFu;
    else
      out = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
    return true;
  };

  // The buffers in PackageValueParts hold 10 and 4 characters plus a terminator; larger widths
  // would write past them.
  if (nameWidth > 10) nameWidth = 10;
  if (partWidth > 4) partWidth = 4;
  int count = 0;
  if (!scanSet(isLibraryChar, 10, parts.library)) return count;
  ++count;
  // A name longer than its width fails at the next literal: with width 6, "LIB/ABCDEFGH(" stores
  // ABCDEF, meets G where the parenthesis is due, and the answer is 2.
  if (!literal('/') || !scanSet(isNameChar, nameWidth, parts.name)) return count;
  ++count;
  if (!literal('(') || !scanSet(isNameChar, partWidth, parts.part)) return count;
  ++count;
  if (!literal(')')) return count;
  // "LIB/APP(ABCD),1,0,2" answers 6: three text fields and three numbers, with the last two
  // numbers left as they were.
  for (uint32_t& n : parts.numbers) {
    if (!literal(',') || !number(n)) return count;
    ++count;
  }
  return count;
}

void packageSuffix(const CONNECT_INFO& connection, BoundedStr& text) {
  const CONNECT_OPTION_BLOCK& o = connection.options;
  // The second alphabet is the first one reversed, so equal options differ in all four places:
  // four zero indexes give AAAA or 9999.
  const char* alphabet = connection.serverLevel >= 51 && connection.unicodeMode != 0 ? kUnicodeAlphabet : kAlphabet;
  uint32_t commit = o.commitMode;
  uint32_t separator = o.dateSeparator;
  // Commit mode 4 leaves no room beside the date format, so it travels in
  // the separator's place with separator values above the usual ones.
  if (commit == 4 && separator <= 2) {
    // Commit mode 4 with separator 1 becomes commit 1 and separator 6, while separator 3 becomes
    // commit 1 and separator 7, so the two stay distinct.
    commit = separator;
    separator = 6;
  } else if (commit == 4 && (separator == 3 || separator == 4)) {
    commit = separator - 2;
    separator = 7;
  }
  // Each number packs its options into one alphabet position; commit mode 2 with date format 5
  // gives 21, the letter V in the first alphabet.
  const uint32_t index[4] = {
      o.hexParserOpt,
      commit * 8u + o.dateFormat,
      (o.decimal * 2u + o.naming) * 8u + separator,
      o.timeFormat * 4u + o.timeSeparator,
  };
  char suffix[4];
  // An index of 36 or more takes the last character instead of reading past the alphabet, so such
  // option values share a suffix character.
  for (int i = 0; i < 4; ++i) suffix[i] = alphabet[index[i] < kAlphabetSize ? index[i] : kAlphabetSize - 1];
  text.append(std::string_view(suffix, 4));
}

void setPackageName(PACKAGE_SETTINGS& settings, PackagePart which, const char* text, size_t length,
                    CONNECT_INFO&, bool explicitly) {
  BoundedStr& target = which == PackagePart::Library ? static_cast<BoundedStr&>(settings.library) : settings.name;
  // The length is an upper bound: a zero byte before it ends the text, and a null text counts as
  // length 0.
  target.assign(text, text ? strnlen(text, length) : 0);
  upperCase(target);
  if (which == PackagePart::Name) {
    keepCharacters(target, 6);
    settings.nameSet = 1;
    settings.suffixApplied = 0;
  } else if (explicitly) {
    // A library set without this flag is replaced by the next load that gets as far as reading a
    // value.
    settings.librarySet = 1;
  }
  settings.created = 0;
}

PACKAGE_SETTINGS& loadPackageSettings(PACKAGE_SETTINGS& settings, CONNECT_INFO& connection) {
  BoundedString<40> exe;
  getExeNameShort(exe);
  BoundedString<48> valueName;
  valueName.assign("Package");
  valueName.append(exe.view());
  BoundedString<40> defaultName(exe.view());
  keepCharacters(defaultName, 6);
  BoundedString<4> suffix;
  packageSuffix(connection, suffix);

  const CONNECT_OPTIONS* options = connection.connectOptions;
  // The value read (at most 100 characters) or the DefaultPackage text.
  char value[160] = {};
  bool perApplication = false;
  if (!connection.dataSourceName.empty() && options && !options->given[kRowDefaultPackage]) {
    // The connection's data source is the one the options name.
    if (const std::string* v = options->dataSourceValues().find(valueName.view()))
      std::memcpy(value, v->data(), std::min<size_t>(v->size(), 100));
    // An empty value counts as absent. At most 100 bytes were copied into the zeroed buffer, so
    // the text is terminated.
    perApplication = value[0] != 0;
  }
  if (!perApplication) {
    // Once connected, without a per-application value, the settings in force stay; only a name set
    // since then still needs its suffix.
    if (connection.connectState == kConnConnected) {
      if (settings.nameSet && !settings.suffixApplied) {
        settings.name.append(suffix.view());
        settings.suffixApplied = 1;
      }
      return settings;
    }
    if (!options) return settings;
    const BoundedStr& dft = options->field(kRowDefaultPackage);
    std::memcpy(value, dft.text(), std::min<size_t>(static_cast<size_t>(dft.length()), sizeof value - 1));
  }
  // Must precede the scan, whose character sets have no lower-case letters.
  upperCase(value);

  PackageValueParts parts;
  // Seeds the fields with the current settings, because the scan leaves alone what it does not
  // reach.
  std::memcpy(parts.part, settings.suffix.text(), static_cast<size_t>(settings.suffix.length()) + 1);
  parts.numbers[0] = settings.usage;
  parts.numbers[1] = settings.sendSize;
  parts.numbers[2] = settings.errorAction;
  parts.numbers[3] = kNotScanned;
  parts.numbers[4] = settings.size;
  // The DefaultPackage form reads at most three part characters, which can never equal the
  // four-character suffix, so it ends in the repair below.
  int scanned = perApplication ? scanPackageValue(value, 6, 4, parts) : scanPackageValue(value, 7, 3, parts);
  settings.suffix.assign(parts.part);
  settings.usage = parts.numbers[0];
  settings.sendSize = parts.numbers[1];
  settings.errorAction = parts.numbers[2];
  settings.download = parts.numbers[3];
  settings.size = parts.numbers[4];
  BoundedString<40> library(parts.library);
  BoundedString<40> name(parts.name);
  if (!perApplication) {
    // The DefaultPackage form gives the numbers only.
    library.assign(options->field(kRowDefaultPkgLibrary).view());
    name = defaultName;
  }
  if (!settings.nameSet) {
    settings.name.assign(name.view());
    settings.suffixApplied = 0;
  }
  if (!settings.librarySet) settings.library.assign(library.view());

  // Seven fields suffice: a missing size keeps its earlier value, which must not be 0. A name or
  // library set by the caller also forces the repair path, so that the choice is written back.
  bool valid = scanned >= 7 && settings.usage <= 2 && settings.sendSize <= 1 && settings.errorAction <= 2 &&
               settings.download <= 1 && settings.size != 0 && settings.suffix.equals(suffix) && !settings.nameSet &&
               !settings.librarySet;
  if (!valid) {
    // Numbers in range are kept and only the others get defaults. An unread fourth number still
    // holds kNotScanned and becomes 0 here.
    if (settings.usage > 2) settings.usage = 2;
    if (settings.sendSize > 1) settings.sendSize = 0;
    if (settings.errorAction > 2) settings.errorAction = 1;
    if (settings.download > 1) settings.download = 0;
    if (settings.size == 0) settings.size = 512;
    if (settings.library.empty() && options) settings.library.assign(options->field(kRowDefaultPkgLibrary).view());
    if (settings.nameSet && settings.suffixApplied) {
      // Takes the old suffix off a name set by the caller, so that the stored text carries the
      // bare name and the suffix is not appended twice.
      uint64_t keep = settings.name.length() >= 4 ? settings.name.length() - 4 : 0;
      settings.name.setLength(static_cast<size_t>(keep));
      settings.suffixApplied = 0;
    }
    if (settings.name.empty()) settings.name.assign(defaultName.view());
    settings.suffix = suffix;

    // Host package names take A-Z, 0-9 and '_' and must not begin with '_'.
    BoundedString<10> clean;
    const char* n = settings.name.text();
    for (size_t i = 0; i < settings.name.length(); ++i) {
      // A multi-byte character yields one underscore, from its first byte. "MY-APP" becomes
      // MY_APP, and "_AB" becomes ZAB.
      if (isContinuation(n[i])) continue;
      char c = isNameChar(n[i]) ? n[i] : '_';
      if (clean.empty() && c == '_') c = 'Z';
      clean.append(std::string_view(&c, 1));
    }
    settings.name = clean;

    BoundedString<100> repaired;
    // Has to run before the suffix is appended: a ten-character name would not fit the
    // six-character name width when the value is read back.
    repaired.format("%s/%s(%s),%u,%u,%u,%u,%u", settings.library.text(), settings.name.text(), settings.suffix.text(),
                    settings.usage, settings.sendSize, settings.errorAction, settings.download, settings.size);
    if (!connection.dataSourceName.empty()) {
      // Written beside the data source's other values, in whichever of the
      // user's and the machine's odbc.ini holds it; nowhere when neither.
      DsnScope scope = dataSourceScope(connection.dataSourceName.text());
      if (scope != DsnScope::None) {
        bool written =
            writeProfileStringInScope(scope, connection.dataSourceName.text(), valueName.text(), repaired.text());
        TRACE_DETAIL("package settings " << repaired.view() << (written ? " written to " : " not written to ")
                                         << (scope == DsnScope::User ? "user" : "system") << " data source "
                                         << connection.dataSourceName.view());
      }
    }
  }

  if (!settings.suffixApplied) {
    settings.name.append(suffix.view());
    settings.suffixApplied = 1;
  }
  return settings;
}

PACKAGE_SETTINGS& applyPackageSuffix(PACKAGE_SETTINGS& settings, CONNECT_INFO& connection) {
  // Cuts four characters without looking at suffixApplied, so the name must already end in a
  // suffix; otherwise part of the name itself is lost.
  uint64_t keep = settings.name.length() >= 4 ? settings.name.length() - 4 : 0;
  settings.name.setLength(static_cast<size_t>(keep));
  settings.suffix.clear();
  packageSuffix(connection, settings.suffix);
  settings.name.append(settings.suffix.view());
  settings.suffixApplied = 1;
  return settings;
}
