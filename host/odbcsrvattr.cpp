/*
 * Tells the host how this connection works and stores what the host answers.
 * exchangeServerAttributes builds the request, sends it and parses the reply, all around one
 * CONNECT_INFO. The request reads the CCSID, options and host level from that connection, and
 * onCp3804 overwrites the CCSID, level, names and job identity in it. What the reply stores
 * therefore decides which level-dependent items a later request carries. The flags resetPass and
 * levelUnset choose the item groups that follow the fixed block.
 */
#include "host/odbcsrvattr.h"

#include <cstring>

#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "host/odbcpkg.h"
#include "host/wire/hostccsid.h"
#include "host/wire/wire.h"
#include "platform/zelcore.h"

namespace {

constexpr uint8_t kEbcdicBlank = 0x40;

// The fixed block: language (CCSID, "2924"), client level (CCSID,
// "V7R1M0" and four blanks), then date format, date separator, time format,
// time separator, decimal, naming, commit level and 0x3806 = 1.
constexpr uint8_t kFixedBlock[kServerAttributesBlockBytes] = {
    0, 0, 0, 12, 0x38, 0x02, 0, 0, 0xF2, 0xF9, 0xF2, 0xF4,
    0, 0, 0, 18, 0x38, 0x03, 0, 0, 0xE5, 0xF7, 0xD9, 0xF1, 0xD4, 0xF0, 0x40, 0x40, 0x40, 0x40,
    0, 0, 0, 8, 0x38, 0x07, 0, 0,
    0, 0, 0, 8, 0x38, 0x08, 0, 0,
    0, 0, 0, 8, 0x38, 0x09, 0, 0,
    0, 0, 0, 8, 0x38, 0x0A, 0, 0,
    0, 0, 0, 8, 0x38, 0x0B, 0, 0,
    0, 0, 0, 8, 0x38, 0x0C, 0, 0,
    0, 0, 0, 8, 0x38, 0x0E, 0, 0,
    0, 0, 0, 8, 0x38, 0x06, 0, 1,
};

// Offsets in the reply's 0x3804 item (its head included).
enum : uint32_t {
  // From the level text on the fields abut: 58 + 10 = 68, 68 + 18 = 86, 86 + 10 = 96, and 96 + 10
  // + 10 + 6 = 122. The modification digits are the last four of the ten level bytes.
  kAttrJobCcsid = 27,
  kAttrLevelText = 58,
  kAttrModDigits = 64,
  kAttrDatabase = 68,
  kAttrLibrary = 86,
  kAttrJobId = 96,
  kAttrItemBytes = 122,  // through the job identity
};

// Swaps unconditionally, so the result lies big-endian in memory only on a little-endian client.
// Zeros are passed without it because swapping leaves them 0.
uint16_t be(uint16_t v) { return wire::swap16(v); }
uint32_t be32(uint32_t v) { return __builtin_bswap32(v); }

// Client text of a UTF-16 value for a text item: at most 255 characters.
void addClientText(odbcRqDs& r, uint16_t codePoint, const BoundedWStr& value) {
  // An empty value sends no item at all, not an item of length 0.
  if (value.empty()) return;
  BoundedString<255 * 3> text;
  text.assignWide(value.text(), static_cast<size_t>(value.units() < 255 ? value.units() : 255));
  addTextParamToRequest(r, codePoint, text.text(), static_cast<size_t>(text.length()));
}

void addLiteralText(odbcRqDs& r, uint16_t codePoint, const char* text) {
  addTextParamToRequest(r, codePoint, text, std::strlen(text));
}

// The database name as 18 bytes of the job CCSID, blank-filled: as many
// of its (at most 18) characters as fit.
void addDatabaseName(odbcRqDs& r, CONNECT_INFO& c) {
  uint8_t data[20];
  // jobCcsidWire holds the two bytes in the order they arrived, so a native copy puts them back
  // unswapped.
  wire::putNative16(data, static_cast<uint16_t>(c.jobCcsidWire));
  size_t units = static_cast<size_t>(c.databaseName.units() < 18 ? c.databaseName.units() : 18);
  // Drops one UTF-16 unit per try until the converted text fits. If 18 units need 20 bytes and 16
  // units need 18, the third try succeeds. convertWideToHost fills the rest of the 18 bytes with
  // blanks.
  for (;; --units) {
    uint64_t room = 18;
    uint32_t rc = convertWideToHost(c, c.databaseName.text(), data + 2, units * 2, &room);
    // These are the two results for which convertWideToHost blank-fills the target. Any other
    // result except a short target sends the name as 18 blanks.
    if (rc == 0 || rc == zelcore::kConvSubstituted) break;
    // The test for 0 units also keeps the unsigned count from wrapping below zero.
    if (rc != zelcore::kConvTargetTooSmall || units == 0) {
      std::memset(data + 2, kEbcdicBlank, 18);
      break;
    }
  }
  addRawParamToRequest(r, 0x3826, data, sizeof data);
}

void addGroupA(odbcRqDsOptServerAttr& r, CONNECT_INFO& c, uint16_t unicodeMode) {
  const CONNECT_OPTION_BLOCK& o = c.options;
  const CONNECT_OPTIONS* options = c.connectOptions;
  // Levels are version times ten plus release, so 51 is V5R1. CCSID 1200 is UTF-16 and 13488 is
  // UCS-2; other modes send no item.
  if (c.serverLevelAtLeast(51) && (unicodeMode == 1 || unicodeMode == 2))
    addShortParamToRequest(r, 0x3801, be(unicodeMode == 2 ? 1200 : 13488));
  if (o.extendedDynamic == 1) {
    // The settings must be loaded before the test below, which reads the usage they leave in the
    // package.
    loadPackageSettings(c.package, c);
    TRACE_DETAIL("package in use is: " << c.package.library.view() << "/" << c.package.name.view());
    if (c.package.usage == 1) addShortParamToRequest(r, 0x3812, 0);
  } else {
    // Clears a usage left from earlier, so the package counts as unused while extended dynamic is
    // off.
    c.package.usage = 0;
  }
  // The flag is sticky: once set, later requests send the item even if the debug bit is gone.
  // Debug 0x8100 sends 2, 0x8000 sends 3, 0x100 alone sends 0 when the flag is clear, and neither
  // bit sends nothing.
  if ((o.debug & 0x8000) || c.serverAttributesFlag) {
    c.serverAttributesFlag = 1;
    addShortParamToRequest(r, 0x380D, be(o.debug & 0x100 ? 2 : 3));
  } else if (o.debug & 0x100) {
    addShortParamToRequest(r, 0x380D, 0);
  }
  if (!r.defaultSchema.empty())
    addTextParamToRequest(r, 0x380F, r.defaultSchema.text(), static_cast<size_t>(r.defaultSchema.length()));
  if (o.concurrency == 0) addShortParamToRequest(r, 0x3811, be(1));
  // Without an option table the sort is 0, so cases 2 and 3, which dereference options, are
  // reached only with a table.
  int32_t sort = options ? options->number(kRowSortSequence) : 0;
  switch (sort) {
    case 0:
    case 1:
      addShortParamToRequest(r, 0x3804, 0);
      break;
    case 2: {
      const BoundedStr& language = options->field(kRowLanguageId);
      addSortParamToRequest(r, be(o.sortWeight != 0 ? 2 : 1), language.text(), static_cast<size_t>(language.length()));
      break;
    }
    case 3: {
      const BoundedStr& table = options->field(kRowSortTable);
      // The table must be qualified, as in LIB/TABLE. A bare name posts warning 30202 and the
      // request goes out without a sort item.
      if (table.view().find('/') != std::string_view::npos)
        writeQualifiedNameParam(r, table.text(), static_cast<size_t>(table.length()));
      else
        postWarning(&c.diag, 30202);
      break;
    }
    default:
      break;
  }
  // The byte is an EBCDIC digit, '2' from level 54 and '1' below it.
  addByteParamToRequest(r, 0x3821, c.serverLevelAtLeast(54) ? 0xF2 : 0xF1);
  // The option is in kilobytes and the item in bytes: 32 becomes 32768, sent as 00 00 80 00.
  addLongParamToRequest(r, 0x3822, be32(o.maxFieldLength * 1024u));
}

void addGroupB(odbcRqDsOptServerAttr& r, CONNECT_INFO& c) {
  const CONNECT_OPTION_BLOCK& o = c.options;
  const CONNECT_OPTIONS* options = c.connectOptions;
  if (c.serverLevelAtLeast(52)) {
    // The bits add up with the level. Level 71 gives 0x80 + 0x40 + 0x20 + 0x18 = 0xF8, or 0xB8
    // when trueAutoCommit is 2.
    uint8_t bits[4] = {0x80, 0, 0, 0};
    if (c.serverLevelAtLeast(53) && o.trueAutoCommit != 2) bits[0] |= 0x40;
    if (c.serverLevelAtLeast(54)) bits[0] |= 0x20;
    if (c.serverLevelAtLeast(71)) bits[0] |= 0x18;
    addRawParamToRequest(r, 0x3825, bits, sizeof bits);
  }
  if (!c.databaseName.empty()) {
    if (!c.serverLevelAtLeast(52)) postWarning(&c.diag, 30304);
    else addDatabaseName(r, c);
  }
  if (c.serverLevelAtLeast(53) && o.hexParserOpt == 1) addByteParamToRequest(r, 0x3828, 1);
  if (c.serverLevelAtLeast(54)) {
    // The values are EBCDIC letters, 0xC6 for 'F' and 0xC1 for 'A'. Other goals send no item.
    if (o.queryOptimizeGoal == 1) addByteParamToRequest(r, 0x3833, 0xC6);
    if (o.queryOptimizeGoal == 2) addByteParamToRequest(r, 0x3833, 0xC1);
  }
  if (c.serverLevelAtLeast(55)) {
    // Without an option table the limit has all bits set, the same pattern a stored -1 gives after
    // the cast.
    uint32_t limit = options ? static_cast<uint32_t>(options->number(kRowQueryStorageLimit)) : 0xFFFFFFFFu;
    addLongParamToRequest(r, 0x3834, be32(limit));
    if (o.decfloatErrorOption == 1) addShortParamToRequest(r, 0x3836, be(1));
    addShortParamToRequest(r, 0x3835, be(o.decFloatRoundMode));
    addClientText(r, 0x3839, c.clientUserId);
    addClientText(r, 0x383A, c.clientWorkstation);
    addClientText(r, 0x3838, c.clientApplicationName);
    addClientText(r, 0x3837, c.clientAccounting);
    addClientText(r, 0x383B, c.clientProgramId);
    addLiteralText(r, 0x383C, "ODBC");
    addLiteralText(r, 0x383D, "Orv Lumen for Windows 64-bit");
    addLiteralText(r, 0x383E, "0701018");
    addByteParamToRequest(r, 0x383F, 0xE8);
  }
  if (c.serverLevelAtLeast(53)) {
    // Counts the limits that stay at their defaults; the item is left out only when all three do.
    // Options 63, 40 and 0 give one default, so 63, 40 and 0 are sent. Options 31, 31 and 0 send
    // nothing.
    int defaults = 0;
    uint16_t precision = 31, scale = 31, divide = 0;
    // Only two precisions are sent: an option of 40 goes out as 63.
    if (o.maximumDecimalPrecision > 31) precision = 63;
    else ++defaults;
    // The scale is compared with the option as given, not with the precision rounded up above.
    // Scale 40 under precision 35 falls back to 31.
    if (o.maximumDecimalScale != 31 && o.maximumDecimalScale <= o.maximumDecimalPrecision) scale = o.maximumDecimalScale;
    else ++defaults;
    if (o.minimumDivideScale >= 1 && o.minimumDivideScale <= 9) divide = o.minimumDivideScale;
    else ++defaults;
    if (defaults < 3) {
      uint8_t limits[6];
      wire::put16(limits, precision);
      wire::put16(limits + 2, scale);
      wire::put16(limits + 4, divide);
      addRawParamToRequest(r, 0x3827, limits, sizeof limits);
    }
    // 0xE8 is the EBCDIC letter 'Y'.
    if (o.trueAutoCommit != 2 && c.autocommit) addByteParamToRequest(r, 0x3824, 0xE8);
  }
  if (c.serverLevelAtLeast(71)) {
    addShortParamToRequest(r, 0x3840, be(static_cast<uint16_t>(c.concurrentAccessResolution)));
    addByteParamToRequest(r, 0x3844, static_cast<uint8_t>(c.xmlDeclaration));
  }
}

// Trailing blanks of an ASCII field cut.
void cutBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

}  // namespace

// The schema is held by reference, so the caller's string must outlive the request.
odbcRqDsOptServerAttr::odbcRqDsOptServerAttr(CONNECT_INFO* conn, const BoundedStr& schema)
    : odbcRqDs(conn, kServerSql, 512), connection(conn), defaultSchema(schema) {}

void initServerAttributesBlock(uint8_t* target, CONNECT_INFO& c) {
  std::memcpy(target, kFixedBlock, sizeof kFixedBlock);
  // An item is a 4-byte length, a 2-byte code point and its data. The first item's CCSID is
  // therefore at 6, and the second, starting at 12, has its own at 18.
  wire::putNative16(target + 6, static_cast<uint16_t>(c.jobCcsidWire));
  wire::putNative16(target + 18, static_cast<uint16_t>(c.jobCcsidWire));
  // A language feature code whose fourth character is '2' (a code of the
  // form of 2924) replaces 2924, its digits made EBCDIC.
  if (const char* feature = zelcore::clientLanguageFeatureCode()) {
    // At least seven characters are needed because digits 3 to 6 are read. OR with 0xF0 turns
    // ASCII '2' (0x32) into EBCDIC 0xF2, so "abc2938" stores F2 F9 F3 F8.
    if (strnlen(feature, 10) >= 7 && feature[3] == '2')
      for (int i = 0; i < 4; ++i) target[8 + i] = static_cast<uint8_t>(feature[3 + i] | 0xF0);
  }
  const CONNECT_OPTION_BLOCK& o = c.options;
  // The order must match the items of kFixedBlock from 0x3807 to 0x380E. Their values lie 8 bytes
  // apart from offset 36 to 84; the value of 0x3806 at 92 stays 1.
  const uint16_t values[7] = {o.dateFormat, o.dateSeparator, o.timeFormat, o.timeSeparator,
                              o.decimal,    o.naming,        c.commitLevelSent};
  for (int i = 0; i < 7; ++i) wire::put16(target + 36 + i * 8, values[i]);
}

void buildServerAttributesRequest(odbcRqDsOptServerAttr& r, uint16_t unicodeMode) {
  CONNECT_INFO& c = *r.connection;
  r.setRequest(kReqSetAttributes, kReplyWanted | kReplyServerAttributes);
  if (uint8_t* block = r.claim(kServerAttributesBlockBytes)) {
    initServerAttributesBlock(block, c);
    // The block is copied whole, past the helpers that add single items, so its ten items are
    // counted here.
    r.countItems(10);
  }
  if (!c.resetPass) addGroupA(r, c, unicodeMode);
  if (!c.levelUnset) addGroupB(r, c);
  finishRequestObject(&r);
}

odbcRpDsOptServerAttr::odbcRpDsOptServerAttr(CONNECT_INFO* conn) : odbcRpDs(&conn->diag), connection_(conn) {
  setBodyBuffer(body_, sizeof body_);
}

uint32_t odbcRpDsOptServerAttr::checkReplyRC() {
  uint32_t r = odbcRpDs::checkReplyRC();
  // A host error is left out because the base parse posts it. The result is returned whether or
  // not a warning was posted.
  if (r && !(flags & kFlagError) && errorClass() != 7 && returnCode() != 304) postWarning(diagnostics, r);
  return r;
}

uint32_t odbcRpDsOptServerAttr::parse() {
  // The checks below need the base parse first: they read itemBroken_ and the level that onCp3804
  // sets. Without the error flag its result is dropped, so a mere warning ends as 0.
  uint32_t r = odbcRpDs::parse();
  if (flags & kFlagError) return r;
  if (itemBroken_) return raiseError(diagnostics, 30187);
  if (connection_->serverLevelAtLeast(44) || connection_->levelUnset) return 0;
  TRACE_DETAIL("Driver does not support this server version");
  return raiseError(diagnostics, 30101);
}

void odbcRpDsOptServerAttr::onCp3804(uint8_t* item, uint32_t length) {
  CONNECT_INFO& c = *connection_;
  // The fields before the job identity are read at any modification level, so they must all be
  // present. The identity has its own length check further down.
  if (length < kAttrJobId) {
    TRACE_DETAIL("server attributes item of " << length << " bytes");
    itemBroken_ = true;
    return;
  }
  // The CCSID is kept twice: as received, to be echoed in requests, and as a number for opening
  // converters.
  uint16_t ccsidWire = wire::getNative16(item + kAttrJobCcsid);
  c.jobCcsidWire = ccsidWire;
  c.jobCcsid = wire::get16(item + kAttrJobCcsid);
  // Must come before the conversions below, which need converters for the CCSID just received. If
  // a slot fails to open, its conversions return 30027 and the item is still processed.
  createConverters(c);
  TRACE_DETAIL("pc codepage: " << c.clientCodePage << "  server's job CCSID: " << c.jobCcsid);

  // The relational database name, blank-filled on the wire.
  c.databaseName.clear();
  uint64_t bytes = c.databaseName.capacity();
  uint32_t rc = convertHostToWide(c, item + kAttrDatabase, c.databaseName.data(), 18, &bytes);
  if (rc == 0 || rc == zelcore::kConvSubstituted || rc == zelcore::kConvSubstitutedAlt) {
    // The reported length is that of the whole output and can exceed the buffer, so it is clamped
    // before halving to units. Eighteen single-byte characters give 36 bytes, 18 units. After a
    // failed conversion the name stays empty.
    size_t units = static_cast<size_t>((bytes < c.databaseName.capacity() ? bytes : c.databaseName.capacity()) / 2);
    while (units > 0 && c.databaseName.text()[units - 1] == u' ') --units;
    c.databaseName.setUnits(units);
  }

  // The low half of an EBCDIC digit is its value: V7R1 gives 7 * 10 + 1 = 71. levelChanged is set
  // by comparison with the old level, so the test precedes the assignment.
  uint8_t level = static_cast<uint8_t>((item[kAttrLevelText + 1] & 0x0F) * 10 + (item[kAttrLevelText + 3] & 0x0F));
  if (level != c.serverLevel) c.levelChanged = 1;
  c.serverLevel = level;
  c.modLevel = static_cast<uint8_t>((item[kAttrModDigits + 2] & 0x0F) * 10 + (item[kAttrModDigits + 3] & 0x0F));
  if (odbcTrace().isDetailOn()) {
    char text[64] = {};
    uint64_t n = sizeof text - 1;
    convertHostToClient(c, item + kAttrLevelText, text, 10, &n);
    text[n < sizeof text ? n : sizeof text - 1] = 0;
    TRACE_DETAIL("server level: " << text);
  }

  // Writes ten characters and a terminator, such as "07.01.0010". Adding 0x40 to an EBCDIC digit
  // and keeping the low byte gives ASCII: 0xF7 + 0x40 = 0x137, stored as 0x37, '7'.
  char* v = c.hostVersionText;
  v[0] = '0';
  v[1] = static_cast<char>(item[kAttrLevelText + 1] + 0x40);
  v[2] = '.';
  v[3] = '0';
  v[4] = static_cast<char>(item[kAttrLevelText + 3] + 0x40);
  v[5] = '.';
  for (int i = 0; i < 4; ++i) v[6 + i] = static_cast<char>(item[kAttrModDigits + i] + 0x40);
  v[10] = 0;

  if (c.modLevelAtLeast(5)) {
    // A short item fails the parse later, but the CCSID, name and levels stored above stay in the
    // connection.
    if (length < kAttrItemBytes) {
      itemBroken_ = true;
      return;
    }
    std::memcpy(c.hostJobId, item + kAttrJobId, sizeof c.hostJobId);
    char name[11] = {}, user[11] = {}, number[7] = {};
    // The identity is 10 bytes of job name, 10 of user and 6 of number. It stays EBCDIC in the
    // connection; these ASCII copies serve the trace.
    ebcdicToAscii(c.hostJobId, 10, name, sizeof name, 37);
    ebcdicToAscii(c.hostJobId + 10, 10, user, sizeof user, 37);
    ebcdicToAscii(c.hostJobId + 20, 6, number, sizeof number, 37);
    cutBlanks(name);
    cutBlanks(user);
    char library[64] = {};
    uint64_t n = sizeof library - 1;
    if (convertHostToClient(c, item + kAttrLibrary, library, 10, &n) == 0)
      c.serverLibrary.assign(library, static_cast<size_t>(n < sizeof library ? n : sizeof library - 1));
    TRACE_DETAIL("Using 64-bit Windows ODBC driver.");
    TRACE_DETAIL("Driver version: " << "07.01.018");
    TRACE_DETAIL("Host job name: " << number << "/" << user << "/" << name);
  }
  // Any nonzero setting becomes 2 once the item was read to its end; 0 stays 0.
  if (c.options.queryTimeout != 0) c.options.queryTimeout = 2;
}

uint32_t exchangeServerAttributes(CONNECT_INFO& c, const BoundedStr& defaultSchema) {
  odbcRqDsOptServerAttr request(&c, defaultSchema);
  buildServerAttributesRequest(request, c.unicodeMode);
  odbcRpDsOptServerAttr reply(&c);
  uint32_t rc = exchangeRequest(c, request, reply);
  if (rc == 0) rc = reply.parse();
  // The tick is taken even when the exchange or the parse failed.
  c.lastReceiveTick = tickCount();
  return rc;
}
