/*
 * Turns the type text of a column declaration into a HostField: type number, lengths, precision,
 * scale, CCSID and the byte length on the wire. readDeclaredType splits the text into tokens,
 * finds the name in kTypeNames, checks the arguments and lets completeField derive the byte length
 * as the last step. Columns without a usable type name become a VARCHAR in UTF-8, and
 * fieldForStorage describes a value by its storage class alone. applyLocator then replaces large
 * LOB fields by four-byte locators, and lobFieldOf turns such a field back into the LOB.
 */
#include "hostsim/hstypes.h"

#include <cctype>
#include <vector>

namespace hostsim {

// Binary data shares the fixed, varying and LOB forms with text, so binary() has to decide there;
// the graphic forms are text without further check.
bool HostField::isCharacter() const {
  switch (form()) {
    case FieldForm::Fixed: case FieldForm::Varying: case FieldForm::Lob: return !binary();
    case FieldForm::Graphic: case FieldForm::VaryingGraphic: case FieldForm::LobGraphic: return true;
    default: return false;
  }
}

namespace {

// Only Number tokens use value, and their text stays empty.
struct Token {
  enum Kind { Word, Number, Open, Close, Comma } kind;
  std::string text;  // upper case
  uint64_t value = 0;
};

// Double quotes are skipped like blanks, so a quoted type name reads as a bare one. A character
// outside the known set, such as a minus sign or a decimal point, fails the whole text.
bool tokenize(std::string_view s, std::vector<Token>& out) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"') {
      ++i;
    } else if (c == '(') {
      out.push_back({Token::Open, "(", 0});
      ++i;
    } else if (c == ')') {
      out.push_back({Token::Close, ")", 0});
      ++i;
    } else if (c == ',') {
      out.push_back({Token::Comma, ",", 0});
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      uint64_t v = 0;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + static_cast<uint64_t>(s[i++] - '0');
        // Checked after each digit, so that the multiplication by ten cannot wrap however many
        // digits follow.
        if (v > (uint64_t{1} << 40)) return false;
      }
      if (i < s.size()) {
        // A size suffix must touch the digits: 32K is 32768 and 1M is 1048576. After a blank the
        // letter becomes a word of its own, which the argument check in readDeclaredType refuses
        // inside the parentheses.
        char m = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
        if (m == 'K' || m == 'M' || m == 'G') {
          v <<= m == 'K' ? 10 : m == 'M' ? 20 : 30;
          ++i;
        }
      }
      out.push_back({Token::Number, "", v});
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::string w;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
        w += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i++])));
      out.push_back({Token::Word, w, 0});
    } else {
      return false;
    }
  }
  return true;
}

// For the float rows defaultLength is the size in bytes, and 4 marks REAL. For TIMESTAMP it is the
// number of fractional digits.
struct TypeName {
  const char* words;  // blank-separated
  uint16_t type;
  uint32_t defaultLength;  // n, or the precision for decimals, 0 when not given
  uint16_t defaultScale;
};

// Longest names first, so that LONG VARCHAR is not read as LONG.
constexpr TypeName kTypeNames[] = {
    {"CHARACTER LARGE OBJECT", kTypeClob, 1u << 20, 0},
    {"BINARY LARGE OBJECT", kTypeBlob, 1u << 20, 0},
    {"CHARACTER VARYING", kTypeVarchar, 1, 0},
    {"CHAR VARYING", kTypeVarchar, 1, 0},
    {"BINARY VARYING", kTypeVarbinary, 1, 0},
    {"GRAPHIC VARYING", kTypeVargraphic, 1, 0},
    {"DOUBLE PRECISION", kTypeFloat, 8, 0},
    {"LONG VARCHAR", kTypeLongVarchar, 32739, 0},
    {"LONG VARGRAPHIC", kTypeLongVargraphic, 16369, 0},
    {"SMALLINT", kTypeSmallint, 0, 0},
    {"INTEGER", kTypeInteger, 0, 0},
    {"INT", kTypeInteger, 0, 0},
    {"BIGINT", kTypeBigint, 0, 0},
    {"REAL", kTypeFloat, 4, 0},
    {"FLOAT", kTypeFloat, 8, 0},
    {"DOUBLE", kTypeFloat, 8, 0},
    {"DECIMAL", kTypeDecimal, 5, 0},
    {"DEC", kTypeDecimal, 5, 0},
    {"NUMERIC", kTypeNumeric, 5, 0},
    {"DECFLOAT", kTypeDecfloat, 34, 0},
    {"CHARACTER", kTypeChar, 1, 0},
    {"CHAR", kTypeChar, 1, 0},
    {"VARCHAR", kTypeVarchar, 1, 0},
    {"BINARY", kTypeBinary, 1, 0},
    {"VARBINARY", kTypeVarbinary, 1, 0},
    {"GRAPHIC", kTypeGraphic, 1, 0},
    {"VARGRAPHIC", kTypeVargraphic, 1, 0},
    {"DATE", kTypeDate, 0, 0},
    {"TIME", kTypeTime, 0, 0},
    {"TIMESTAMP", kTypeTimestamp, 6, 0},
    {"CLOB", kTypeClob, 1u << 20, 0},
    {"BLOB", kTypeBlob, 1u << 20, 0},
    {"DBCLOB", kTypeDbclob, 1u << 20, 0},
    {"XML", kTypeXml, 0, 0},
    {"DATALINK", kTypeDatalink, 200, 0},
    {"ROWID", kTypeRowid, 40, 0},
};

// Matches the words of `name` at tokens[i...]; the count of words matched.
size_t matchName(const std::vector<Token>& t, size_t i, const char* name) {
  // Words are compared as whole tokens, so CHAR does not match VARCHAR. For CHARACTER VARYING (20)
  // the two-word name returns 2, the index of the opening parenthesis; a single missing word
  // returns 0.
  std::string_view rest = name;
  size_t n = 0;
  while (!rest.empty()) {
    size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    if (i + n >= t.size() || t[i + n].kind != Token::Word || t[i + n].text != word) return 0;
    ++n;
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return n;
}

// The field for columns whose declaration says nothing usable, as with an expression: wide enough
// for ctx.expressionLength bytes.
HostField untyped(const TypeContext& ctx) {
  HostField f;
  f.type = kTypeVarchar;
  f.maxLength = ctx.expressionLength;
  f.ccsid = 1208;
  completeField(f, ctx);
  return f;
}

}  // namespace

// The type, maxLength and precision must be set before the call. Varying types add a 2-byte length
// and LOBs a 4-byte one, and graphic types count two bytes per character: VARCHAR(10) gives 12,
// VARGRAPHIC(10) gives 22 and DBCLOB(10) gives 24.
void completeField(HostField& f, const TypeContext& ctx) {
  uint32_t n = f.maxLength;
  switch (f.type) {
    case kTypeSmallint: f.length = 2; break;
    case kTypeInteger: f.length = 4; break;
    case kTypeBigint: f.length = 8; break;
    // For floats the length is itself the input: 4 stays single precision, and anything else
    // becomes 8.
    case kTypeFloat: f.length = f.length == 4 ? 4 : 8; break;
    case kTypeDecimal: f.length = static_cast<uint32_t>(packedLength(f.precision)); break;
    case kTypeNumeric: f.length = f.precision; break;
    case kTypeDecfloat: f.length = f.precision == 16 ? 8 : 16; break;
    case kTypeChar: case kTypeBinary: f.length = n; break;
    case kTypeVarchar: case kTypeVarbinary: case kTypeDatalink: case kTypeRowid: case kTypeLongVarchar:
      f.length = n + 2;
      break;
    case kTypeGraphic: f.length = 2 * n; break;
    case kTypeVargraphic: case kTypeLongVargraphic: f.length = 2 * n + 2; break;
    case kTypeClob: case kTypeBlob: f.length = n + 4; break;
    case kTypeDbclob: f.length = 2 * n + 4; break;
    case kTypeXml: f.length = 32768 + 4; break;
    case kTypeDate: f.length = static_cast<uint32_t>(dateTextLength(ctx.formats.dateFormat)); break;
    case kTypeTime: f.length = 8; break;
    case kTypeTimestamp:
      // 19 characters reach to the seconds; a fraction adds the point and its digits, so precision
      // 6 gives 26 and 12 gives 32. Below level 72 the length is 26 whatever the precision.
      f.length = ctx.level >= 72 ? (f.precision == 0 ? 19u : 20u + f.precision) : 26u;
      break;
    default: break;
  }
}

// False means text that cannot be split, malformed arguments or a value out of range, and f may
// then be partly filled. An unknown type name is not a failure.
bool readDeclaredType(std::string_view declared, const TypeContext& ctx, HostField& f) {
  f = HostField{};
  std::vector<Token> t;
  if (!tokenize(declared, t)) return false;
  if (t.empty()) {
    f = untyped(ctx);
    return true;
  }
  const TypeName* name = nullptr;
  size_t i = 0;
  // The first match wins, which is why the order of the table matters; i is then the first token
  // after the name.
  for (const TypeName& row : kTypeNames)
    if (size_t n = matchName(t, 0, row.words)) {
      name = &row;
      i = n;
      break;
    }
  if (!name) {
    f = untyped(ctx);
    return true;
  }
  f.type = name->type;
  // Arguments: (n) or (p, s).
  uint64_t a = name->defaultLength, b = name->defaultScale;
  bool given = false;
  // Only one number or two with a comma are accepted. Empty parentheses or a word inside them
  // fail, and a single number leaves the scale at its default: DECIMAL(9) is (9, 0).
  if (i < t.size() && t[i].kind == Token::Open) {
    if (i + 2 < t.size() && t[i + 1].kind == Token::Number && t[i + 2].kind == Token::Close) {
      a = t[i + 1].value;
      i += 3;
    } else if (i + 4 < t.size() && t[i + 1].kind == Token::Number && t[i + 2].kind == Token::Comma &&
               t[i + 3].kind == Token::Number && t[i + 4].kind == Token::Close) {
      a = t[i + 1].value;
      b = t[i + 3].value;
      i += 5;
    } else {
      return false;
    }
    given = true;
  }
  bool forBit = false;
  uint32_t ccsid = 0;
  while (i < t.size()) {
    if (t[i].kind == Token::Word && t[i].text == "CCSID" && i + 1 < t.size() && t[i + 1].kind == Token::Number) {
      ccsid = static_cast<uint32_t>(t[i + 1].value);
      // Zero is refused because it stands for "not given" further down, and larger values would
      // not fit the 16-bit field.
      if (ccsid == 0 || ccsid > 65535) return false;
      i += 2;
    } else if (t[i].kind == Token::Word && t[i].text == "FOR" && i + 2 < t.size() && t[i + 2].text == "DATA") {
      // Any word may stand between FOR and DATA, but only BIT makes the column binary.
      forBit = t[i + 1].text == "BIT";
      i += 3;
    } else if (t[i].kind == Token::Word && t[i].text == "TEXT") {
      ++i;
    } else {
      ++i;  // words SQLite keeps after a type (a constraint name, PRIMARY ...)
    }
  }
  switch (f.type) {
    // The length has to be set here, since completeField reads it to tell the two sizes apart:
    // FLOAT(24) takes 4 bytes, FLOAT(25) and a plain FLOAT take 8.
    case kTypeFloat:
      // FLOAT(n): single precision up to 24 binary digits.
      f.length = name->defaultLength == 4 ? 4 : given ? (a <= 24 ? 4 : 8) : 8;
      break;
    case kTypeDecimal: case kTypeNumeric:
      // The scale may equal the precision but not exceed it: DECIMAL(5, 5) passes and DECIMAL(5,
      // 6) fails.
      if (a < 1 || a > 63 || b > a) return false;
      f.precision = static_cast<uint16_t>(a);
      f.scale = static_cast<uint16_t>(b);
      break;
    case kTypeDecfloat:
      if (a != 16 && a != 34) return false;
      f.precision = static_cast<uint16_t>(a);
      break;
    case kTypeTimestamp:
      if (a > 12) return false;
      f.precision = static_cast<uint16_t>(a);
      break;
    case kTypeChar: case kTypeBinary:
      if (a < 1 || a > 32766) return false;
      f.maxLength = static_cast<uint32_t>(a);
      break;
    case kTypeVarchar: case kTypeVarbinary: case kTypeDatalink: case kTypeLongVarchar:
      if (a < 1 || a > 32740) return false;
      f.maxLength = static_cast<uint32_t>(a);
      break;
    // ROWID and XML have fixed sizes, so an argument in the declaration is ignored.
    case kTypeRowid: f.maxLength = 40; break;
    case kTypeXml: f.maxLength = 32768; break;
    case kTypeGraphic: case kTypeVargraphic: case kTypeLongVargraphic:
      if (a < 1 || a > 16370) return false;
      f.maxLength = static_cast<uint32_t>(a);
      break;
    case kTypeClob: case kTypeBlob:
      // With the 4-byte length added by completeField this limit gives exactly 0x7FFFFFFF, the
      // largest signed 32-bit value.
      if (a > 0x7FFFFFFB) return false;
      f.maxLength = static_cast<uint32_t>(a);
      break;
    case kTypeDbclob:
      // The limit counts characters: doubled and with 4 added it gives 0x7FFFFFFE, still within 31
      // bits.
      if (a > 0x3FFFFFFD) return false;
      f.maxLength = static_cast<uint32_t>(a);
      break;
    default: break;
  }
  // CCSIDs: character data takes the given one or the job's, graphic data
  // UTF-16, binary data 65535; numbers have none.
  switch (f.type) {
    case kTypeChar: case kTypeVarchar: case kTypeLongVarchar: case kTypeClob:
      // FOR BIT DATA wins over a CCSID given in the same declaration.
      f.ccsid = forBit ? kCcsidBinary : static_cast<uint16_t>(ccsid ? ccsid : ctx.jobCcsid);
      break;
    case kTypeGraphic: case kTypeVargraphic: case kTypeLongVargraphic: case kTypeDbclob:
      f.ccsid = static_cast<uint16_t>(ccsid ? ccsid : 1200);
      break;
    case kTypeBinary: case kTypeVarbinary: case kTypeBlob: case kTypeRowid: f.ccsid = kCcsidBinary; break;
    case kTypeXml: f.ccsid = 1208; break;
    case kTypeDatalink: case kTypeDate: case kTypeTime: case kTypeTimestamp:
      // These values travel as text, so they need a CCSID although they are not character columns.
      f.ccsid = static_cast<uint16_t>(ccsid ? ccsid : ctx.jobCcsid);
      break;
    default: f.ccsid = 0; break;
  }
  completeField(f, ctx);
  return true;
}

// Stricter than readDeclaredType: an empty text or an unknown name returns false here instead of
// the VARCHAR fallback, and f is then left as it was.
bool readKnownType(std::string_view declared, const TypeContext& ctx, HostField& f) {
  std::vector<Token> t;
  if (!tokenize(declared, t) || t.empty()) return false;
  bool known = false;
  for (const TypeName& row : kTypeNames) known = known || matchName(t, 0, row.words) > 0;
  return known && readDeclaredType(declared, ctx, f);
}

HostField fieldForStorage(StorageClass c, const TypeContext& ctx) {
  HostField f;
  switch (c) {
    // SQLite integers take up to 64 bits, so only BIGINT holds them all.
    case StorageClass::Integer: f.type = kTypeBigint; break;
    case StorageClass::Real: f.type = kTypeFloat; f.length = 8; break;
    case StorageClass::Blob:
      f.type = kTypeVarbinary;
      f.ccsid = kCcsidBinary;
      f.maxLength = ctx.expressionLength;
      break;
    // Every other storage class is described as UTF-8 text.
    default: return untyped(ctx);
  }
  completeField(f, ctx);
  return f;
}

// A limit of 0 means that none was announced, and LOBs stay inline. maxLength and the CCSID are
// kept, because lobFieldOf needs them to rebuild the field.
void applyLocator(HostField& f, uint32_t maxFieldLength) {
  if (maxFieldLength == 0) return;
  uint16_t locator;
  uint64_t bytes = f.maxLength;
  switch (f.type) {
    case kTypeBlob: locator = kTypeBlobLocator; break;
    case kTypeClob: locator = kTypeClobLocator; break;
    // maxLength counts characters here, so the bytes are twice that. The 64-bit variable keeps the
    // doubling from wrapping.
    case kTypeDbclob: locator = kTypeDbclobLocator, bytes *= 2; break;
    default: return;
  }
  // A LOB of exactly the limit stays inline. With a limit of 32768, CLOB(32K) is unchanged, while
  // DBCLOB(20000) has 40000 bytes and becomes a locator.
  if (bytes <= maxFieldLength) return;
  f.type = locator;
  f.length = 4;
}

// The low bit of the type number is ignored and cleared in the result, also for types that are no
// locators.
uint16_t lobTypeOf(uint16_t type) {
  switch (type & ~1) {
    case kTypeBlobLocator: return kTypeBlob;
    case kTypeClobLocator: return kTypeClob;
    case kTypeDbclobLocator: return kTypeDbclob;
    default: return static_cast<uint16_t>(type & ~1);
  }
}

HostField lobFieldOf(const HostField& locator) {
  HostField f = locator;
  f.type = lobTypeOf(locator.type);
  f.locator = 0;
  // The same sums as in completeField, which would need a TypeContext: a 1M CLOB goes from 4 bytes
  // back to 1048580.
  f.length = f.type == kTypeDbclob ? 2 * f.maxLength + 4 : f.maxLength + 4;
  return f;
}

// An odd type number gets the name of the even one below it. The names are string literals, so the
// caller must not free them.
const char* hostTypeName(uint16_t type) {
  switch (type & ~1) {
    case kTypeDate: return "DATE";
    case kTypeTime: return "TIME";
    case kTypeTimestamp: return "TIMESTAMP";
    case kTypeDatalink: return "DATALINK";
    case kTypeBlob: return "BLOB";
    case kTypeClob: return "CLOB";
    case kTypeDbclob: return "DBCLOB";
    case kTypeVarchar: return "VARCHAR";
    case kTypeChar: return "CHAR";
    case kTypeLongVarchar: return "LONG VARCHAR";
    case kTypeVargraphic: return "VARGRAPHIC";
    case kTypeGraphic: return "GRAPHIC";
    case kTypeLongVargraphic: return "LONG VARGRAPHIC";
    case kTypeFloat: return "FLOAT";
    case kTypeDecimal: return "DECIMAL";
    case kTypeNumeric: return "NUMERIC";
    case kTypeBigint: return "BIGINT";
    case kTypeInteger: return "INTEGER";
    case kTypeSmallint: return "SMALLINT";
    case kTypeRowid: return "ROWID";
    case kTypeVarbinary: return "VARBINARY";
    case kTypeBinary: return "BINARY";
    case kTypeBlobLocator: return "BLOB LOCATOR";
    case kTypeClobLocator: return "CLOB LOCATOR";
    case kTypeDbclobLocator: return "DBCLOB LOCATOR";
    case kTypeXml: return "XML";
    case kTypeDecfloat: return "DECFLOAT";
    default: return "UNKNOWN";
  }
}

}  // namespace hostsim
