// The connection keyword table, the options record and its validation
// (module odbcconn; the connect sequence carries the validated options into
// the connection).
#include "host/connoptions.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cctype>
#include <cstring>

#include "core/globals.h"
#include "core/trace.h"

namespace {

using K = OptionKind;
using B = CONNECT_OPTION_BLOCK;

// Null and empty text give kNoKeywordHash, so rows without a name carry a hash that marks them.
// ASCII capitals are lowered here, so the result agrees with keywordHash over lower-cased text.
// Worked for "DSN": 0x64, then 0x1900 ^ 0x73 = 0x1973, then 0x65CC0 ^ 0x6E = 0x65CAE, the value
// asserted below the table. The two functions must stay in step, or lookups stop finding their
// rows.
constexpr uint32_t hashOf(const char* text) {
  if (!text || !*text) return kNoKeywordHash;
  uint32_t h = 0;
  for (const char* p = text; *p; ++p) {
    char c = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
    // The six bits that the shift would push out of the word are kept at the top and mixed in, so
    // the first characters of a long keyword still influence the hash.
    h = ((h & 0xFC000000u) ^ (h << 6)) ^ static_cast<unsigned char>(c);
  }
  return h;
}

constexpr size_t lengthOf(const char* text) { return text ? std::char_traits<char>::length(text) : 0; }

// 0xFFFF as optionsField stands for "the row's own index". TST is the one row that passes another,
// and so shares the field of TSFT.
constexpr CONNECT_KEYWORD row(uint16_t index, const char* keyword, const char* dsnName, K kind, int32_t minimum,
                              int32_t maximum, int32_t defaultValue, uint32_t capacity,
                              uint16_t B::*field16 = nullptr, uint32_t B::*field32 = nullptr,
                              uint16_t optionsField = 0xFFFF) {
  // The initialisers go by position and must follow the member order of CONNECT_KEYWORD.
  return CONNECT_KEYWORD{keyword,
                         lengthOf(keyword),
                         hashOf(keyword),
                         dsnName,
                         static_cast<uint32_t>(lengthOf(dsnName)),
                         hashOf(dsnName),
                         minimum,
                         maximum,
                         defaultValue,
                         kind,
                         field16,
                         field32,
                         optionsField == 0xFFFF ? index : optionsField,
                         capacity,
                         0};
}

// The bounds given here are not what limits a text: setGiven measures it against the capacity, and
// the numeric check of readAndValidate starts after the text rows.
constexpr CONNECT_KEYWORD text(uint16_t index, const char* keyword, const char* dsnName, uint32_t capacity) {
  return row(index, keyword, dsnName, K::Text, 0, static_cast<int32_t>(capacity), 0, capacity);
}
// The maximum has to fit the 16-bit member that the row names; 8192 for BLOCKSIZE is the largest
// in the table.
constexpr CONNECT_KEYWORD n16(uint16_t index, const char* keyword, const char* dsnName, int32_t minimum,
                              int32_t maximum, int32_t defaultValue, uint16_t B::*field) {
  return row(index, keyword, dsnName, K::Number16, minimum, maximum, defaultValue, 7, field);
}
// Capacity has to be 7 or 15, which tableAnchorsHold enforces. Rows without an upper bound use 15,
// since 4294967295 alone takes ten characters.
constexpr CONNECT_KEYWORD n32(uint16_t index, const char* keyword, const char* dsnName, int32_t minimum,
                              int32_t maximum, int32_t defaultValue, uint32_t capacity, uint32_t B::*field) {
  return row(index, keyword, dsnName, K::Number32, minimum, maximum, defaultValue, capacity, nullptr, field);
}
// Both member pointers stay null: the number has no place in the option block and is read from the
// record's field instead.
constexpr CONNECT_KEYWORD derived(uint16_t index, const char* keyword, const char* dsnName, int32_t maximum) {
  return row(index, keyword, dsnName, K::Derived, 0, maximum, 0, 7);
}

// Bounds are compared as unsigned 32-bit values, so -1 becomes 4294967295 and no 32-bit number
// exceeds it.
constexpr int32_t kNoBound = -1;

}  // namespace

// clang-format off
constexpr CONNECT_KEYWORD connectKeywordTable[kConnectRowCount] = {
    text(0, "DSN", "", 32),
    text(1, "DRIVER", "", 35),
    text(2, "NEWPWD", "", 256),
    text(3, "PWD", "Password", 256),
    text(4, "SYSTEM", "System", 255),
    text(5, "UID", "UserID", 10),
    text(6, "DBQ", "DefaultLibraries", 2837),
    text(7, "DFTPKGLIB", "DefaultPkgLibrary", 10),
    text(8, "XLATEDLL", "TranslationDLL", 255),
    text(9, "LANGUAGEID", "LanguageID", 3),
    text(10, "SORTTABLE", "SortTable", 22),
    text(11, "PKG", "DefaultPackage", 50),
    text(12, "QAQQINILIB", "QAQQINILibrary", 10),
    text(13, "DATABASE", "Database", 18),
    text(14, "SQDIAGCODE", "SQDiagCode", 256),
    row(15, "QRYSTGLMT", "QueryStorageLimit", K::Text, 0, 2147352578, -1, 10),
    text(16, "CLIENTUSERID", "", 255),
    text(17, "CLIENTWRKSTNNAME", "", 255),
    text(18, "CLIENTAPPLNAME", "", 255),
    text(19, "CLIENTACCTSTR", "", 255),
    text(20, "CLIENTPROGRAMID", "", 255),
    text(21, "DESC", "Description", 80),
    n16(22, "CMT", "CommitMode", 0, 4, 2, &B::commitMode),
    n16(23, "NAM", "Naming", 0, 1, 0, &B::naming),
    n16(24, "DFT", "DateFormat", 0, 7, 5, &B::dateFormat),
    n16(25, "DSP", "DateSeparator", 0, 4, 1, &B::dateSeparator),
    n16(26, "TFT", "TimeFormat", 0, 4, 0, &B::timeFormat),
    n16(27, "TSP", "TimeSeparator", 0, 3, 0, &B::timeSeparator),
    n16(28, "TSFT", "TimestampFormat", 0, 1, 0, &B::timestampFormat),
    n16(29, "DEC", "Decimal", 0, 1, 0, &B::decimal),
    n16(30, "XDYNAMIC", "ExtendedDynamic", 0, 1, 1, &B::extendedDynamic),
    derived(31, "SCROLLABLE", "AlwaysScrollable", 1),
    derived(32, "RECBLOCK", "RecordBlocking", 1),
    n16(33, "BLOCKSIZE", "BlockSizeKB", 1, 8192, 256, &B::blockSizeKb),
    n16(34, "TRANSLATE", "ForceTranslation", 0, 1, 0, &B::forceTranslation),
    n16(35, "LAZYCLOSE", "LazyClose", 0, 1, 0, &B::lazyClose),
    n16(36, "LIBVIEW", "LibraryView", 0, 2, 0, &B::libraryView),
    n16(37, "REMARKS", "ODBCRemarks", 0, 1, 0, &B::odbcRemarks),
    n16(38, "CONNTYPE", "ConnectionType", 0, 2, 0, &B::connectionType),
    derived(39, "SORTTYPE", "SortSequence", 3),
    n16(40, "PREFETCH", "PreFetch", 0, 1, 1, &B::preFetch),
    n16(41, "SORTWEIGHT", "SortWeight", 0, 1, 0, &B::sortWeight),
    n16(42, "SSL", "SSL", 0, 2, 2, &B::ssl),
    n16(43, "SIGNON", "Signon", 0, 4, 3, &B::signon),
    n16(44, "EXTTYPE", "ExtendedType", 0, 1, 0, &B::extendedType),
    n16(45, "SEARCHPATTERN", "SearchPattern", 0, 1, 1, &B::searchPattern),
    n16(46, "COMPRESSION", "AllowDataCompression", 0, 1, 1, &B::allowDataCompression),
    n16(47, "ALLOWUNSCHAR", "AllowUnsupportedChar", 0, 1, 0, &B::allowUnsupportedChar),
    n16(48, "BLOCKFETCH", "BlockFetch", 0, 1, 1, &B::blockFetch),
    n16(49, "CONCURRENCY", "Concurrency", 0, 1, 0, &B::concurrency),
    n32(50, "MAXFIELDLEN", "MaxFieldLength", 0, kNoBound, 32, 15, &B::maxFieldLength),
    n32(51, "TRACE", "Trace", 0, kNoBound, 0, 15, &B::trace),
    n32(52, "CCSID", "CCSID", 0, kNoBound, 0, 15, &B::ccsid),
    row(53, "XLATEOPT", "TranslationOption", K::TranslationOption, 0, kNoBound, 0, 15),
    n16(54, "UNICODESQL", "UnicodeSQL", 0, 2, 0, &B::unicodeSql),
    n16(55, "TRUEAUTOCOMMIT", "TrueAutoCommit", 0, 2, 0, &B::trueAutoCommit),
    n16(56, "VEXSQLSTATES", "VEXSQLStates", 0, 1, 0, &B::vexSqlStates),
    n16(57, "GRAPHIC", "Graphic", 0, 3, 0, &B::graphic),
    n16(58, "ALLOWPROCCALLS", "AllowProcCalls", 0, 1, 0, &B::allowProcCalls),
    n16(59, "EXTCOLINFO", "ExtendedColInfo", 0, 1, 0, &B::extendedColInfo),
    n32(60, "CATALOGOPTIONS", "CatalogOptions", 0, kNoBound, 3, 15, &B::catalogOptions),
    n16(61, "CURSORSENSITIVITY", "CursorSensitivity", 0, 2, 0, &B::cursorSensitivity),
    n32(62, "XATXNTIMEOUT", "XATransactionTimeout", 0, kNoBound, 0, 15, &B::xaTransactionTimeout),
    n32(63, "XALOCKTIMEOUT", "XALockTimeout", 0, kNoBound, 0, 15, &B::xaLockTimeout),
    n16(64, "XALCS", "XALooselyCoupledSupport", 0, 1, 1, &B::xaLooselyCoupledSupport),
    n16(65, "HEXPARSEROPT", "HexParserOpt", 0, 1, 0, &B::hexParserOpt),
    n16(66, "MAXDECPREC", "MaximumDecimalPrecision", 0, 63, 31, &B::maximumDecimalPrecision),
    n16(67, "MAXDECSCALE", "MaximumDecimalScale", 0, 63, 31, &B::maximumDecimalScale),
    n16(68, "MINDIVSCALE", "MinimumDivideScale", 0, 9, 0, &B::minimumDivideScale),
    n32(69, "DATETIMETOCHAR", "ConvertDateTimeToChar", 0, 7, 0, 15, &B::convertDateTimeToChar),
    n32(70, "REPORTTYPES", "ReportDataTypes", 0, kNoBound, 1, 15, &B::reportDataTypes),
    n16(71, "DELIMTNAMES", "DelimitNames", 0, 1, 0, &B::delimitNames),
    n16(72, "QUERYOPTIMIZEGOAL", "QueryOptimizeGoal", 0, 2, 0, &B::queryOptimizeGoal),
    n16(73, "DECFLOATROUNDMODE", "DecFloatRoundMode", 0, 6, 0, &B::decFloatRoundMode),
    n16(74, "MAPDECIMALFLOATDESCRIBE", "MapDecimalFloatDescribe", 1, 4, 1, &B::mapDecimalFloatDescribe),
    n32(75, "DECFLOATERROROPTION", "DecfloatErrorOption", 0, 1, 0, 7, &B::decfloatErrorOption),
    n16(76, "QUERYTIMEOUT", "QueryTimeout", 0, 1, 1, &B::queryTimeout),
    n32(77, "CONCURRENTACCESSRESOLUTION", "ConcurrentAccessResolution", 0, 3, 0, 7, &B::concurrentAccessResolution),
    n16(78, "XMLCURIMPPARSE", "XMLCurrentImplicitParse", 0, 1, 0, &B::xmlCurrentImplicitParse),
    n32(79, "XMLDECLARATION", "XMLDeclarationFormat", 0, 7, 7, 7, &B::xmlDeclarationFormat),
    row(80, "TST", "", K::Number16, 0, 1, 0, 7, &B::timestampFormat, nullptr, kRowTimestampFormat),
    n32(81, "DEBUG", "Debug", 0, kNoBound, 0, 15, &B::debug),
    n16(82, nullptr, "ConvertLiterals", 0, 1, 0, &B::convertLiterals),
    n16(83, nullptr, "NoAdoptAuthority", 0, 1, 0, &B::noAdoptAuthority),
    n16(84, nullptr, "DBCSNoTruncErr", 0, 1, 0, &B::dbcsNoTruncErr),
};
// clang-format on

static_assert(keywordHash("dsn") == 0x65CAE);

namespace {

constexpr const CONNECT_KEYWORD& kw(size_t r) { return connectKeywordTable[r]; }

// A field holds 3 bytes per UTF-16 unit of its capacity (the widest UTF-8
// form); a row that shares another row's field has none of its own.
constexpr uint64_t fieldBytes(size_t r) { return kw(r).optionsField == r ? uint64_t{kw(r).capacity} * 3 : 0; }

// Start of each row's text within storage_, with one extra byte per row for the terminator. DSN
// takes 32 * 3 + 1 = 97 bytes, so DRIVER starts at 97 and NEWPWD at 97 + 106 = 203. TST has no
// text of its own but still takes its one byte.
constexpr std::array<size_t, kConnectRowCount + 1> kFieldOffset = [] {
  std::array<size_t, kConnectRowCount + 1> offsets{};
  for (size_t r = 0; r < kConnectRowCount; ++r) offsets[r + 1] = offsets[r] + fieldBytes(r) + 1;
  return offsets;
}();
// A changed capacity or an added row alters the sum, and the build stops here until the constant
// in the header follows.
static_assert(kFieldOffset[kConnectRowCount] == kConnectOptionStorageBytes, "update kConnectOptionStorageBytes");

// Number rows have the capacities of their widths, and a few rows stand
// where the row enumeration says.
constexpr bool tableAnchorsHold() {
  for (size_t r = 0; r < kConnectRowCount; ++r)
    if (kw(r).kind != OptionKind::Text && (kw(r).capacity != 7 && kw(r).capacity != 15)) return false;
  // The table and the ConnectRow enumeration are kept in step by hand. A row inserted in only one
  // of them shifts these later anchors, and the build fails instead of options being read from the
  // wrong rows.
  return kw(kRowDebug).keywordHash == hashOf("DEBUG") && kw(kRowTst).keywordHash == hashOf("tst") &&
         kw(kRowSortTable).dsnNameHash == hashOf("sorttable") && kw(kRowDbcsNoTruncErr).keyword == nullptr;
}
static_assert(tableAnchorsHold());

// Cuts blanks only, not tabs or other white space. With length 0 the text is not touched, so a
// null pointer is accepted then.
size_t withoutTrailingBlanks(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

void cutTrailingBlanks(BoundedStr& field) {
  field.setLength(withoutTrailingBlanks(field.text(), static_cast<size_t>(field.length())));
}

// TST has no data source name and falls back to its keyword; the last three rows have no keyword
// and depend on the data source name.
const char* traceName(size_t r) { return kw(r).hasDsnName() ? kw(r).dsnName : kw(r).keyword; }

}  // namespace

// Keyword and data source name are both tried on a row before the next row is looked at, so either
// form finds the same option: "uid" and "userid" both give row 5. Rows lacking a name are skipped
// for it, so kNoKeywordHash itself does not match them.
int findConnectRow(uint32_t hash) {
  for (size_t r = 0; r < kConnectRowCount; ++r) {
    if (kw(r).hasKeyword() && kw(r).keywordHash == hash) return static_cast<int>(r);
    if (kw(r).hasDsnName() && kw(r).dsnNameHash == hash) return static_cast<int>(r);
  }
  return -1;
}

namespace {

// The length of the UTF-8 sequence at text[i]: 0 when it is cut off by the
// end of the text; an ill-formed byte counts as a character of its own.
size_t sequenceAt(const char* text, size_t i, size_t bytes) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // Bytes that cannot start a well-formed sequence (0x80 to 0xC1 and 0xF5 upwards) fall through to
  // length 1.
  size_t n = c < 0x80 ? 1 : c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  for (size_t k = 1; k < n; ++k) {
    // The end of the text is tested before the byte is read. E2 82 at the end of the text gives 0,
    // cut off, while E2 followed by 'A' gives 1, ill-formed.
    if (i + k >= bytes) return 0;
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

// A four-byte sequence needs a surrogate pair in UTF-16 and counts as two units. One ASCII letter,
// one two-byte letter and one four-byte character make 7 bytes but 1 + 1 + 2 = 4 units.
size_t optionTextUnits(const char* text, size_t bytes) {
  size_t units = 0;
  for (size_t i = 0; i < bytes;) {
    size_t n = sequenceAt(text, i, bytes);
    // Without this step a length of 0 would leave i where it is and the loop would not end.
    if (n == 0) n = 1;  // a cut-off sequence: each byte a character
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

// The result is a byte count, not a unit count. For 'a' followed by a four-byte character and
// maxUnits 2 it is 1, because the pair would bring the total to 3 units and is not split.
size_t optionTextPrefix(const char* text, size_t bytes, size_t maxUnits) {
  size_t units = 0;
  size_t i = 0;
  while (i < bytes) {
    size_t n = sequenceAt(text, i, bytes);
    if (n == 0) break;
    size_t u = n == 4 ? 2 : 1;
    if (units + u > maxUnits) break;
    units += u;
    i += n;
  }
  return i;
}

// ---------------------------------------------------------------------------
// CONNECT_OPTIONS
// ---------------------------------------------------------------------------

template <size_t... Row>
CONNECT_OPTIONS::CONNECT_OPTIONS(std::index_sequence<Row...>)
    : fields_{OptionText(storage_ + kFieldOffset[Row], fieldBytes(Row))...} {}

// Delegates with the sequence of row numbers, so that each field is built over its own slice of
// storage_, at the offset worked out for its row.
CONNECT_OPTIONS::CONNECT_OPTIONS() : CONNECT_OPTIONS(std::make_index_sequence<kConnectRowCount>{}) {}

CONNECT_OPTIONS::~CONNECT_OPTIONS() {
  // Wipes the whole capacity and the terminator rather than the current length, so the remains of
  // a longer, earlier value go as well.
  for (size_t r : {size_t{kRowPwd}, size_t{kRowNewPwd}}) wipeSecret(field(r).data(), field(r).capacity() + 1);
}

namespace {

// The leading decimal number of a text as atoi finds it (blanks, a sign,
// digits; 0 when there are none), kept to a range a little beyond 32 bits.
int64_t leadingNumber(const BoundedStr& f) {
  const char* p = f.text();
  const char* end = p + f.length();
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t value = 0;
  constexpr int64_t kCap = int64_t{1} << 40;
  // The cap is applied at every digit, so the product stays near 10 * 2^40 and cannot overflow 64
  // bits however long the digit string is. A capped value is still far beyond 32 bits, and fits32
  // rejects it.
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = std::min(value * 10 + (*p - '0'), kCap);
  return negative ? -value : value;
}

// A number fits a 32-bit field when it is a signed or an unsigned 32-bit
// value; anything wider is invalid rather than wrapped.
bool fits32(int64_t value) { return value >= INT32_MIN && value <= int64_t{UINT32_MAX}; }

}  // namespace

// Clamps what 32 bits cannot hold: 4294967296 gives INT32_MAX and -3000000000 gives INT32_MIN.
// Values from 2147483648 to 4294967295 keep their bits and come out negative.
int32_t CONNECT_OPTIONS::number(size_t r) const {
  int64_t value = leadingNumber(field(r));
  if (value > int64_t{UINT32_MAX}) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(static_cast<uint32_t>(value));  // 4294967295 reads as -1, as atoi does
}

// Neither checks the row's bounds nor sets any of the given, fromDsn or changed marks; that is
// left to the caller.
void CONNECT_OPTIONS::setNumber(size_t r, int64_t value) { field(r).format("%lld", static_cast<long long>(value)); }

// A null value is stored as an empty text and still marks the row given, which keeps
// readAndValidate from reading that row from the data source.
uint32_t CONNECT_OPTIONS::setGiven(size_t r, const char* value, size_t length) {
  if (!value) length = 0;
  length = withoutTrailingBlanks(value, length);
  BoundedStr& f = field(r);
  // The field's capacity is in bytes, the row's in UTF-16 units, and both must hold. Eleven ASCII
  // letters for UID fit its 30 bytes but exceed its 10 units and are refused. The check comes
  // before the assignment, so a refusal changes neither field nor mark.
  if (length > f.capacity() || optionTextUnits(value, length) > kw(r).capacity) return 30119;
  f.assign(value, length);
  given[r] = 1;
  return 0;
}

uint32_t CONNECT_OPTIONS::setFromConnectString(uint32_t hash, const char* value, size_t length) {
  length = withoutTrailingBlanks(value, length);
  // An empty value leaves before the row is marked, so it does not block a later one:
  // "UID=;UID=ANN" stores ANN.
  if (length == 0) return 0;
  int r = findConnectRow(hash);
  // The mark belongs to the row, not to the spelling, so after "UID=A" a later "UserID=B" is
  // ignored too.
  if (r < 0 || given[r]) return 0;
  return setGiven(static_cast<size_t>(r), value, length);
}

// Although const, this may fill the mutable dataSource_ when it does not hold the section of the
// current DSN field. The reference is to that member, so a later read or forgetDataSourceValues
// changes what the caller sees through it.
const DataSourceSection& CONNECT_OPTIONS::dataSourceValues() const {
  const char* dsn = field(kRowDsn).text();
  if (!dataSource_.holds(dsn)) dataSource_.read(dsn);
  return dataSource_;
}

// The order of the steps matters. Numbers come first, because the user ID depends on a validated
// sign-on mode and the derived settings compare against defaults already filled in. The fixes of
// dependent values come last and work on values within their bounds.
void CONNECT_OPTIONS::readAndValidate() {
  const bool haveDsn = !field(kRowDsn).empty();
  if (haveDsn) dataSource_.read(field(kRowDsn).text());
  auto readable = [&](size_t r) {
    // TST and TSFT share one field. When the application gave TST, reading TimestampFormat from
    // the data source would overwrite its value, so that row is held back.
    return haveDsn && !given[r] && kw(r).hasDsnName() && !(r == kRowTimestampFormat && given[kRowTst]);
  };
  auto replace = [&](size_t r, const char* name, const char* newText, bool mark) {
    BoundedStr& f = field(r);
    // Traced before the assignment, while the field still holds the rejected text. With mark false
    // the default goes in silently: filling an empty field does not count as a change.
    if (mark) TRACE_DETAIL("Invalid value for " << name << ": '" << f.view() << "', changing to " << newText);
    f.assign(newText);
    if (mark) changed[r] = 1;
  };

  // Numbers: in bounds as unsigned 32-bit values, else the default.
  for (size_t r = kRowCommitMode; r < kConnectRowCount; ++r) {
    if (readable(r)) readOptionFromDsn(*this, r);
    const BoundedStr& f = field(r);
    int64_t wide = leadingNumber(f);
    uint32_t value = static_cast<uint32_t>(wide);
    // A negative number turns into a large unsigned one: -1 is refused for CMT (maximum 4) but
    // accepted for rows without an upper bound. fits32 looks at the value before it is narrowed;
    // otherwise 5000000000 would wrap to 705032704 and pass on such rows.
    if (f.empty() || !fits32(wide) || value < static_cast<uint32_t>(kw(r).minimum) ||
        value > static_cast<uint32_t>(kw(r).maximum)) {
      BoundedString<16> text;
      text.format("%d", kw(r).defaultValue);
      replace(r, traceName(r), text.text(), !f.empty());
    }
  }

  // Texts. The password is never read from the data source; the user ID
  // only when the data source's sign-on mode says to use it.
  for (size_t r = kRowPwd; r <= kRowDescription; ++r) {
    // number(kRowSignon) relies on the loop above having replaced a missing or invalid mode. Its
    // default is 3, so a data source without a Signon value does not supply a user ID.
    if (r == kRowPwd || (r == kRowUid && number(kRowSignon) != 1) || !readable(r)) continue;
    readOptionFromDsn(*this, r);
    cutTrailingBlanks(field(r));
  }

  // The query storage limit: a number of its own range, -1 meaning none.
  if (!given[kRowQueryStorageLimit]) {
    BoundedStr& f = field(kRowQueryStorageLimit);
    // This row lies among the texts, so the numeric loop did not check it. An absent value becomes
    // -1 without a trace or mark; one read from the data source and out of range is marked
    // changed.
    int64_t value = leadingNumber(f);
    if (!haveDsn || f.empty() || value < 0 || value > 2147352578)
      replace(kRowQueryStorageLimit, "QueryStorageLimit", "-1", fromDsn[kRowQueryStorageLimit] != 0);
  }

  if (field(kRowDefaultPkgLibrary).empty()) field(kRowDefaultPkgLibrary).assign("QGPL");
  // Runs after the data source was read, so a given list and a stored one end in the same form.
  normalizeLibraryList(*this);

  // A scrollable (or record-blocking) choice decides block fetch (or
  // concurrency) unless that was chosen too.
  auto derive = [&](size_t source, const char* sourceKeyword, size_t target) {
    // Acts only when the source was chosen, by the application or the data source, and the target
    // by neither. SCROLLABLE=1 alone turns BlockFetch from its default 1 to 0, and RECBLOCK=0
    // alone turns Concurrency from 0 to 1.
    if (!(given[source] || fromDsn[source]) || given[target] || fromDsn[target]) return;
    char want = number(source) != 0 ? '0' : '1';
    BoundedStr& f = field(target);
    if (f.first() == want) return;
    TRACE_DETAIL(sourceKeyword << " set to " << field(source).view() << ", changing value of " << kw(target).dsnName
                               << " to " << want);
    // The length is passed because want is a single character without a terminator.
    f.assign(&want, 1);
    changed[target] = 1;
  };
  derive(kRowAlwaysScrollable, "SCROLLABLE", kRowBlockFetch);
  derive(kRowRecordBlocking, "RECBLOCK", kRowConcurrency);

  if (field(kRowDefaultPackage).empty()) field(kRowDefaultPackage).assign("A/DEFAULT(ORV),2,0,1,0,512");

  // The date formats with a fixed separator.
  int32_t dateFormat = number(kRowDateFormat);
  // Format 6 requires separator 2, formats 5 and 7 separator 1; the other formats leave the choice
  // alone. With DFT=6 and no DSP, the default separator 1 is replaced by 2 and marked changed,
  // although nobody chose it.
  const char* separator = dateFormat == 6 ? "2" : (dateFormat == 5 || dateFormat == 7) ? "1" : nullptr;
  if (separator && number(kRowDateSeparator) != separator[0] - '0')
    replace(kRowDateSeparator, "DateSeparator", separator, true);

  if (field(kRowSortSequence).first() == '1') replace(kRowSortSequence, "SORTTYPE", "0", true);

  int32_t xmlDeclaration = number(kRowXmlDeclarationFormat);
  // The number was read once, before either replacement, so the tests do not affect each other.
  // Both add 2 and keep the lowest bit: 4 becomes 6 and 5 becomes 7.
  if (xmlDeclaration == 4) replace(kRowXmlDeclarationFormat, "XMLDECLARATION", "6", true);
  if (xmlDeclaration == 5) replace(kRowXmlDeclarationFormat, "XMLDECLARATION", "7", true);
}

// For example, [ ,, MYLIB , "My Lib",QGPL] becomes [,MYLIB "MyLib" QGPL].
void normalizeLibraryList(CONNECT_OPTIONS& options) {
  BoundedStr& list = options.field(kRowDefaultLibraries);
  char* text = list.data();
  const size_t length = static_cast<size_t>(list.length());
  // The result is never longer than the input, so it is written in place.
  size_t in = 0;
  size_t out = 0;
  while (in < length && text[in] == ' ') ++in;
  if (in < length && text[in] == ',') {
    // A leading run of commas and blanks shrinks to this single comma, and the first name follows
    // it directly.
    text[out++] = ',';
    while (in < length && (text[in] == ' ' || text[in] == ',')) ++in;
  }
  bool quoted = false;
  bool pendingBlank = false;
  for (; in < length; ++in) {
    char c = text[in];
    if (quoted) {
      // Only blanks are dropped between quotes; commas there are copied as part of the name. If
      // the closing quote is missing, this treatment lasts to the end of the list.
      if (c == ' ') continue;
      if (c == '"') quoted = false;
      text[out++] = c;
      continue;
    }
    if (c == ' ' || c == ',') {
      // The separator is only remembered here and written once another name starts, so separators
      // at the end of the list vanish.
      pendingBlank = out > 0 && text[out - 1] != ',';
      continue;
    }
    // Each blank written stands for at least one separator already passed, so out never overtakes
    // in and no unread character is overwritten.
    if (pendingBlank) text[out++] = ' ';
    pendingBlank = false;
    if (c == '"') quoted = true;
    text[out++] = c;
  }
  // The loop wrote through data(), so the field has to be told its new length.
  list.setLength(out);
}

// Meant for a record that readAndValidate has completed, since system name and sort table may come
// from the data source. When both are missing, the system name is reported.
uint32_t checkRequiredOptions(const CONNECT_OPTIONS& options) {
  if (options.field(kRowSystem).empty()) return 30188;
  if (options.field(kRowSortSequence).first() == '3' && options.field(kRowSortTable).empty()) return 30191;
  return 0;
}


// The answers are string literals, so the pointer stays valid after the options record is gone. An
// empty password counts as not given even if its row is marked.
const char* passwordSource(const CONNECT_OPTIONS* options) {
  if (!options || options->field(kRowPwd).empty()) return "not given";
  // The password is never read from the data source: it came from the
  // application or from the connect prompt.
  return options->given[kRowPwd] ? "given by the application" : "entered at the connect prompt";
}
