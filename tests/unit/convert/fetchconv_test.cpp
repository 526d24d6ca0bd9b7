// Fetch conversion through convertFetchedValue: one table of cases (host
// type x C type x field -> buffer bytes, returned length, answer,
// SQLSTATEs) with zelcore's own converters, then SQLGetData read in pieces
// to its end.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "convcases.h"
#include "convert/convdispatch.h"
#include "convert/convout.h"
#include "convert/convtables.h"
#include "convert/convtypes.h"
#include "convfixture.h"
#include "core/descinfo.h"
#include "platform/zelcore_conv.h"

namespace {

using namespace convcases;

// Stands for a returned length that is not compared, used by refusals that leave it open.
constexpr uint64_t kAny = ~uint64_t{0};

// The rows fill this by position: {0, 0, 0, 0, 1} sets the statement's date format, {0, 0,
// 0x20000, 1} the debug word and the decimal separator. A new member belongs at the end, or the
// values in existing rows would move to other options.
struct FetchOpts {
  int16_t appPrecision = 0;
  int16_t appScale = 0;
  uint32_t debug = 0;
  uint16_t decimal = 0;
  uint16_t statementDateFormat = 5;
  uint16_t statementTimeFormat = 0;
  uint16_t timestampFormat = 0;
  uint16_t connectionDateFormat = 5;
};

struct FetchCase {
  const char* name;
  uint16_t hostType;
  uint16_t ccsid;
  int16_t precision, scale;
  Bytes field;  // the host field as the row holds it, length prefix included
  int32_t cType;
  uint64_t targetLength;
  // Only as many bytes as stand here are compared, so an empty value leaves the contents of the
  // buffer unchecked. Most refusals use that.
  Bytes expect;  // the start of the application's buffer
  uint64_t returned;
  uint32_t rc;
  const char* states;
  Posted posted;
  FetchOpts opts = {};
};

class FetchConversion : public ConvFixture {
 protected:
  DESCRIPTOR_RECORD* host = new DESCRIPTOR_RECORD;
  DESCRIPTOR_RECORD* app = new DESCRIPTOR_RECORD;
  void TearDown() override {
    delete host;
    delete app;
    // The column is set for each row and goes back to -1 here, together with the two records the
    // fixture owns.
    context.position.column = -1;
  }

  // Besides describing both sides this calls resetDelivered(), which puts the next conversion at
  // the front of the field. It has to run before a field is read anew, or reading would go on
  // where the last one stopped.
  void describe(uint16_t hostType, uint16_t ccsid, int16_t precision, int16_t scale, int32_t cType) {
    host->hostType = hostType;
    host->ccsid = ccsid;
    host->precision = precision;
    host->scale = scale;
    resetDelivered(host);
    app->type = static_cast<int16_t>(cType);
    // 1202 is UTF-16 with the low byte first and 1208 is UTF-8; targets that are not text get 0.
    app->ccsid = cType == SQL_C_WCHAR ? 1202 : cType == SQL_C_CHAR ? 1208 : 0;
  }

  uint32_t fetch(uint16_t hostType, int32_t cType, const Bytes& field, uint8_t* target, uint64_t targetLength,
                 uint64_t* returned) {
    // The length leaves out the prefix although the pointer still stands on it. A VARCHAR field of
    // 0005 and five characters is passed with length 5. For graphic data the prefix counts
    // characters, so 0003 goes with a length of 6 bytes.
    uint64_t data = field.size() - prefixOf(hostType);
    return convertFetchedValue(&context, hostType, cType, field.data(), target, data, targetLength, host, app, returned);
  }

  void run(const FetchCase& c) {
    SCOPED_TRACE(c.name);
    clearPosted();
    CONNECT_OPTION_BLOCK& o = options();
    o.debug = c.opts.debug;
    o.decimal = c.opts.decimal;
    o.timestampFormat = c.opts.timestampFormat;
    // The connection's date format and the statement's are separate inputs: the graphic date
    // "02/03/01" is read by the connection's format, a DATE column by the one in the context.
    o.dateFormat = c.opts.connectionDateFormat;
    context.hostDateFormat = c.opts.statementDateFormat;
    context.hostTimeFormat = c.opts.statementTimeFormat;
    context.position.column = 2;
    describe(c.hostType, c.ccsid, c.precision, c.scale, c.cType);
    host->hostLength = static_cast<uint32_t>(c.field.size() - prefixOf(c.hostType));
    app->precision = c.opts.appPrecision;
    app->scale = c.opts.appScale;
    // Eight guard bytes follow the target, and the conversion is told only of targetLength.
    // Comparing them with 0xEE afterwards finds a terminator or a digit written too far.
    Bytes buffer(c.targetLength + 8, 0xEE);
    uint64_t returned = 0;
    uint32_t rc = fetch(c.hostType, c.cType, c.field, buffer.data(), c.targetLength, &returned);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(trimmed(states()), c.states);
    EXPECT_EQ(posted(), c.posted);
    // Stops a row whose expected bytes are longer than its target before the comparison runs into
    // the guard bytes.
    ASSERT_LE(c.expect.size(), c.targetLength);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.expect.size())), c.expect);
    EXPECT_EQ(Bytes(buffer.end() - 8, buffer.end()), rep(0xEE, 8)) << "written past the buffer";
    if (c.returned != kAny) {
      EXPECT_EQ(returned, c.returned);
    }
  }
};

constexpr uint16_t CHAR = kHostTypeChar, VARCHAR = kHostTypeVarchar, GRAPHIC = kHostTypeGraphic,
                   VARGRAPHIC = kHostTypeVargraphic, SMALLINT = kHostTypeSmallint, INTEGER = kHostTypeInteger,
                   BIGINT = kHostTypeBigint, DECIMAL = kHostTypeDecimal, NUMERIC = kHostTypeNumeric,
                   FLOAT = kHostTypeFloat, BLOB = kHostTypeBlob, DATE = kHostTypeDate,
                   TIME = kHostTypeTime, TIMESTAMP = kHostTypeTimestamp, UTF16 = kHostTypeUtf16Vargraphic;

const Bytes kNul = hx("00");
const Bytes kWideNul = hx("0000");

// Cut text reports the length of the whole value, not of what was stored: "Hello" in three bytes
// stores "He", returns 5 and posts 30016w with state 01004. Hexadecimal text of a CHAR field with
// CCSID 65535 differs: in ten bytes it stores four whole bytes as eight digits, returns 8 and
// warns of nothing. A BLOB in the same position returns its full length with the warning. Wide
// lengths count bytes, so the same text returns 10.
TEST_F(FetchConversion, CaseTable) {
  const double nan = std::nan("");
  // The packed field 00150D with scale 2 is -1.50, since its last half-byte D is the minus sign.
  // Equal values can be refused differently: 40000 into SSHORT answers 30160 from INTEGER but
  // 30018 from BIGINT. Text "12.7" as SSHORT reports its lost places with 30074w, while FLOAT
  // 126.9 as STINYINT gives 126 silently; 127.5 and -0.5 are refused because the range is tested
  // before the fraction goes. A blank-padded CHAR timestamp delivers its value even though the
  // answer is 30125.
  const FetchCase cases[] = {
      // Character data through the converters.
      {"EBCDIC text", CHAR, 37, 0, 0, eb("Hello"), SQL_C_CHAR, 10, tx("Hello") + kNul, 5, 0, "", {}},
      {"cut to the buffer", CHAR, 37, 0, 0, eb("Hello"), SQL_C_CHAR, 3, tx("He") + kNul, 5, 0, "01004", {"30016w"}},
      {"a buffer of no bytes only measures", CHAR, 37, 0, 0, eb("Hello"), SQL_C_CHAR, 0, {}, 5, 0, "01004",
       {"30016w"}},
      {"a buffer of one byte holds the terminator", CHAR, 37, 0, 0, eb("Hello"), SQL_C_CHAR, 1, kNul, 5, 0, "01004",
       {"30016w"}},
      {"EBCDIC text as UTF-16", VARCHAR, 37, 0, 0, hx("0005") + eb("Hello"), SQL_C_WCHAR, 12, wd(u"Hello") + kWideNul,
       10, 0, "", {}},
      {"a wide buffer of one byte holds no unit", CHAR, 37, 0, 0, eb("Hello"), SQL_C_WCHAR, 1, {}, 10, 0, "01004",
       {"30016w"}},
      {"UTF-16 beyond the BMP as UTF-8", VARGRAPHIC, 1200, 0, 0, hx("0003") + ub(u"a\U0001F600"), SQL_C_CHAR, 10,
       tx("a\xF0\x9F\x98\x80") + kNul, 5, 0, "", {}},
      {"a character that does not fit whole", VARGRAPHIC, 1200, 0, 0, hx("0003") + ub(u"a\U0001F600"), SQL_C_CHAR, 4,
       tx("a") + kNul, 5, 0, "01004", {"30016w"}},
      {"UTF-16 beyond the BMP as wide text", GRAPHIC, 13488, 0, 0, ub(u"a\U0001F600"), SQL_C_WCHAR, 8,
       wd(u"a\U0001F600") + kWideNul, 6, 0, "", {}},
      {"a surrogate pair that does not fit", GRAPHIC, 13488, 0, 0, ub(u"a\U0001F600"), SQL_C_WCHAR, 7,
       wd(u"a") + kWideNul, 6, 0, "01004", {"30016w"}},
      {"UTF-8 host text as wide text", VARCHAR, 1208, 0, 0, hx("0005") + tx("a\xF0\x9F\x98\x80"), SQL_C_WCHAR, 10,
       wd(u"a\U0001F600") + kWideNul, 6, 0, "", {}},
      {"an empty graphic value", VARGRAPHIC, 1200, 0, 0, hx("0000"), SQL_C_CHAR, 4, kNul, 0, 0, "", {}},
      {"host type 100 counts bytes", UTF16, 1200, 0, 0, hx("0004") + ub(u"ab"), SQL_C_CHAR, 4, tx("ab") + kNul, 2, 0,
       "", {}},
      // Data without a character set as hexadecimal text, in pieces.
      {"hex text ends inside the buffer", CHAR, 65535, 0, 0, hx("0102030405"), SQL_C_CHAR, 10,
       tx("01020304") + kNul, 8, 0, "", {}},
      {"hex text of the whole field", CHAR, 65535, 0, 0, hx("0102030405"), SQL_C_CHAR, 11, tx("0102030405") + kNul,
       10, 0, "", {}},
      {"a buffer too small for one byte's digits", CHAR, 65535, 0, 0, hx("0102030405"), SQL_C_CHAR, 2, kNul, 10, 0,
       "01004", {"30016w"}},
      {"wide hex text", CHAR, 65535, 0, 0, hx("ABCD"), SQL_C_WCHAR, 11, wd(u"ABCD") + kWideNul, 8, 0, "", {}},
      // BLOBs as hexadecimal text.
      {"BLOB as text", BLOB, 0, 0, 0, hx("00000003 ABCDEF"), SQL_C_CHAR, 10, tx("ABCDEF") + kNul, 6, 0, "", {}},
      {"BLOB cut to whole bytes", BLOB, 0, 0, 0, hx("00000003 ABCDEF"), SQL_C_CHAR, 6, tx("ABCD") + kNul, 6, 0,
       "01004", {"30016w"}},
      {"BLOB as wide text, cut", BLOB, 0, 0, 0, hx("00000003 ABCDEF"), SQL_C_WCHAR, 10, wd(u"ABCD") + kWideNul, 12, 0,
       "01004", {"30016w"}},
      {"BLOB into no bytes", BLOB, 0, 0, 0, hx("00000003 ABCDEF"), SQL_C_CHAR, 0, {}, 6, 0, "01004", {"30016w"}},
      // Bytes.
      {"CHAR as bytes, cut", CHAR, 37, 0, 0, eb("Hello"), SQL_C_BINARY, 3, eb("Hel"), 5, 0, "01004", {"30002w"}},
      {"SMALLINT high byte first", SMALLINT, 0, 0, 0, hx("1234"), SQL_C_BINARY, 1, hx("12"), 2, 0, "01004",
       {"30002w"}},
      {"FLOAT bytes cut", FLOAT, 0, 15, 0, beDouble(1.5), SQL_C_BINARY, 4, hx("3FF80000"), 8, 0, "01004", {"30016w"}},
      {"DECIMAL bytes", DECIMAL, 0, 5, 2, hx("01250F"), SQL_C_BINARY, 4, hx("01250F"), 3, 0, "", {}},
      // Numbers as text.
      {"packed as text", DECIMAL, 0, 5, 2, hx("00150D"), SQL_C_CHAR, 10, tx("-1.50") + kNul, 5, 0, "", {}},
      {"packed with the decimal comma", DECIMAL, 0, 5, 2, hx("00150D"), SQL_C_CHAR, 10, tx("-1,50") + kNul, 5, 0, "",
       {}, {0, 0, 0x20000, 1}},
      {"packed text cut", DECIMAL, 0, 5, 2, hx("00150D"), SQL_C_CHAR, 3, tx("-1") + kNul, 5, 0, "01004", {"30016w"}},
      {"packed wide text cut", DECIMAL, 0, 5, 2, hx("00150D"), SQL_C_WCHAR, 4, wd(u"-") + kWideNul, 10, 0, "01004",
       {"30016w"}},
      {"zoned as wide text", NUMERIC, 0, 3, 1, hx("F1F2D3"), SQL_C_WCHAR, 12, wd(u"-12.3") + kWideNul, 10, 0, "", {}},
      {"SMALLINT as wide text that fits", SMALLINT, 0, 0, 0, hx("3039"), SQL_C_WCHAR, 12, wd(u"12345") + kWideNul, 10,
       0, "", {}},
      {"SMALLINT as wide text one unit short", SMALLINT, 0, 0, 0, hx("3039"), SQL_C_WCHAR, 10,
       wd(u"1234") + kWideNul, 10, 0, "01004", {"30016w"}},
      {"scaled SMALLINT as text", SMALLINT, 0, 0, 2, hx("04D2"), SQL_C_CHAR, 10, tx("12.34") + kNul, 5, 0, "", {}},
      {"INTEGER into no bytes", INTEGER, 0, 0, 0, hx("FFFFFF85"), SQL_C_CHAR, 0, {}, 4, 0, "01004", {"30016w"}},
      {"BIGINT as text", BIGINT, 0, 0, 0, hx("8000000000000000"), SQL_C_CHAR, 21, tx("-9223372036854775808") + kNul,
       20, 0, "", {}},
      {"DOUBLE as text", FLOAT, 0, 15, 0, beDouble(1.5), SQL_C_CHAR, 10, tx("1.5") + kNul, 3, 0, "", {}},
      {"small DOUBLE in exponent form", FLOAT, 0, 3, 0, beDouble(0.000125), SQL_C_CHAR, 30, tx("1.25E-04") + kNul, 8,
       0, "", {}},
      {"REAL as wide text", FLOAT, 0, 7, 0, beFloat(0.25f), SQL_C_WCHAR, 20, wd(u"0.25") + kWideNul, 8, 0, "", {}},
      {"NaN is no text", FLOAT, 0, 15, 0, beDouble(nan), SQL_C_CHAR, 10, {}, kAny, 30018, "HY019", {"30018"}},
      // Dates and times as text.
      {"DATE into 10 bytes", DATE, 37, 0, 0, eb("2001-02-03"), SQL_C_CHAR, 10, {}, 10, 30018, "HY019", {"30018"}},
      {"DATE into 11 bytes", DATE, 37, 0, 0, eb("2001-02-03"), SQL_C_CHAR, 11, tx("2001-02-03") + kNul, 10, 0, "", {}},
      {"DATE sent as MDY", DATE, 37, 0, 0, eb("02/03/01"), SQL_C_WCHAR, 22, wd(u"2001-02-03") + kWideNul, 20, 0, "",
       {}, {0, 0, 0, 0, 1}},
      {"DATE in an unknown format", DATE, 37, 0, 0, eb("02/03/01"), SQL_C_CHAR, 11, {}, kAny, 30009, "07006",
       {"30009"}, {0, 0, 0, 0, 9}},
      {"TIME as text", TIME, 37, 0, 0, eb("10.30.00"), SQL_C_CHAR, 9, tx("10:30:00") + kNul, 8, 0, "", {}},
      {"TIMESTAMP without places", TIMESTAMP, 37, 0, 0, eb("2001-02-03-04.05.06.123456"), SQL_C_CHAR, 30,
       tx("2001-02-03 04:05:06") + kNul, 19, 0, "", {}},
      {"TIMESTAMP with microseconds", TIMESTAMP, 37, 0, 6, eb("2001-02-03-04.05.06.123456"), SQL_C_CHAR, 30,
       tx("2001-02-03 04:05:06.123456") + kNul, 26, 0, "", {}},
      {"TIMESTAMP in the host's form", TIMESTAMP, 37, 0, 6, eb("2001-02-03-04.05.06.123456"), SQL_C_CHAR, 30,
       tx("2001-02-03-04.05.06.123456") + kNul, 26, 0, "", {}, {0, 0, 0, 0, 5, 0, 1}},
      {"wide TIMESTAMP losing its fraction", TIMESTAMP, 37, 0, 6, eb("2001-02-03-04.05.06.123456"), SQL_C_WCHAR, 42,
       wd(u"2001-02-03 04:05:06.") + kWideNul, 52, 0, "01S07", {"30074w"}},
      // Numeric C types.
      {"text 1 as BIT", CHAR, 37, 0, 0, eb("1"), SQL_C_BIT, 1, hx("01"), 1, 0, "", {}},
      {"text 0 as BIT", VARCHAR, 1208, 0, 0, hx("0001") + tx("0"), SQL_C_BIT, 1, hx("00"), 1, 0, "", {}},
      {"an empty value is no BIT", VARCHAR, 37, 0, 0, hx("0000") + eb("1"), SQL_C_BIT, 1, {}, 1, 30019, "22018",
       {"30019"}},
      {"12a is no DOUBLE", CHAR, 37, 0, 0, eb("12a"), SQL_C_DOUBLE, 8, {}, 8, 30019, "22018", {"30019"}},
      {"12a is no SLONG", CHAR, 37, 0, 0, eb("12a"), SQL_C_SLONG, 4, {}, 4, 30019, "22018", {"30019"}},
      {"signs alone are no DOUBLE", CHAR, 37, 0, 0, eb("--5"), SQL_C_DOUBLE, 8, {}, 8, 30019, "22018", {"30019"}},
      {"text as DOUBLE", CHAR, 37, 0, 0, eb(" 1,25 "), SQL_C_DOUBLE, 8, of(1.25), 8, 0, "", {}},
      {"text as SSHORT with places dropped", CHAR, 37, 0, 0, eb("12.7"), SQL_C_SSHORT, 2, of<int16_t>(12), 2, 0,
       "01S07", {"30074w"}},
      {"text too large for UTINYINT", CHAR, 37, 0, 0, eb("256"), SQL_C_UTINYINT, 1, {}, 1, 30160, "22003", {"30160"}},
      {"text as NUMERIC into 18 bytes", CHAR, 37, 0, 0, eb("1.5"), SQL_C_NUMERIC, 18, {}, 19, 30019, "22018",
       {"30019"}, {10, 1}},
      {"text as NUMERIC", CHAR, 37, 0, 0, eb("-1.5"), SQL_C_NUMERIC, 19, numeric(10, 1, false, 15), 19, 0, "", {},
       {10, 1}},
      {"graphic text as SLONG", GRAPHIC, 1200, 0, 0, ub(u"-42 "), SQL_C_SLONG, 4, of<int32_t>(-42), 4, 0, "", {}},
      {"graphic text not UTF-16", GRAPHIC, 937, 0, 0, hx("42F142F2"), SQL_C_SLONG, 4, {}, 4, 30009, "07006",
       {"30009"}},
      {"graphic zero as BIT", GRAPHIC, 1200, 0, 0, ub(u"0"), SQL_C_BIT, 1, hx("00"), 1, 0, "", {}},
      {"DECIMAL 300 as BIT", DECIMAL, 0, 5, 0, hx("00300F"), SQL_C_BIT, 1, {}, 1, 30160, "22003", {"30160"}},
      {"DECIMAL 2 as BIT", DECIMAL, 0, 5, 0, hx("00002F"), SQL_C_BIT, 1, hx("01"), 1, 0, "", {}},
      {"DECIMAL 0.5 as BIT", DECIMAL, 0, 5, 1, hx("00005F"), SQL_C_BIT, 1, hx("00"), 1, 0, "01S07", {"30074w"}},
      {"DECIMAL as NUMERIC", DECIMAL, 0, 5, 2, hx("01250F"), SQL_C_NUMERIC, 19, numeric(6, 2, true, 1250), 19, 0, "",
       {}, {6, 2}},
      {"zoned as DOUBLE", NUMERIC, 0, 3, 1, hx("F1F2D3"), SQL_C_DOUBLE, 8, of(-12.3), 8, 0, "", {}},
      {"SMALLINT -1 as UTINYINT", SMALLINT, 0, 0, 0, hx("FFFF"), SQL_C_UTINYINT, 1, {}, 1, 30160, "22003", {"30160"}},
      {"SMALLINT swapped", SMALLINT, 0, 0, 0, hx("1234"), SQL_C_SSHORT, 2, hx("3412"), 2, 0, "", {}},
      {"a SMALLINT field of one byte", SMALLINT, 0, 0, 0, hx("12"), SQL_C_SSHORT, 2, {}, 2, 30400, "HY000",
       {"30400"}},
      {"a FLOAT field of six bytes", FLOAT, 0, 15, 0, hx("3FF800000000"), SQL_C_CHAR, 10, {}, kAny, 30400, "HY000",
       {"30400"}},
      {"INTEGER 40000 as SSHORT", INTEGER, 0, 0, 0, hx("00009C40"), SQL_C_SSHORT, 2, {}, 2, 30160, "22003",
       {"30160"}},
      {"BIGINT 40000 as SSHORT", BIGINT, 0, 0, 0, hx("0000000000009C40"), SQL_C_SSHORT, 2, {}, 2, 30018, "HY019",
       {"30018"}},
      {"INTEGER as NUMERIC", INTEGER, 0, 0, 0, hx("FFFFFF85"), SQL_C_NUMERIC, 19, numeric(5, 0, false, 123), 19, 0,
       "", {}, {5, 0}},
      {"scaled SMALLINT as DOUBLE", SMALLINT, 0, 0, 2, hx("04D2"), SQL_C_DOUBLE, 8, of(12.34), 8, 0, "", {}},
      {"scaled SMALLINT as SLONG", SMALLINT, 0, 0, 2, hx("04D2"), SQL_C_SLONG, 4, of<int32_t>(12), 4, 0, "01S07",
       {"30074w"}},
      {"FLOAT 126.9 as STINYINT", FLOAT, 0, 15, 0, beDouble(126.9), SQL_C_STINYINT, 1, of<int8_t>(126), 1, 0, "", {}},
      {"FLOAT 127.5 as STINYINT", FLOAT, 0, 15, 0, beDouble(127.5), SQL_C_STINYINT, 1, {}, 1, 30018, "HY019",
       {"30018"}},
      {"FLOAT -0.5 as UTINYINT", FLOAT, 0, 15, 0, beDouble(-0.5), SQL_C_UTINYINT, 1, {}, 1, 30018, "HY019",
       {"30018"}},
      {"FLOAT 2^63 as SBIGINT", FLOAT, 0, 15, 0, beDouble(9223372036854775808.0), SQL_C_SBIGINT, 8, {}, 8, 30018,
       "HY019", {"30018"}},
      {"FLOAT 2^63 as UBIGINT", FLOAT, 0, 15, 0, beDouble(9223372036854775808.0), SQL_C_UBIGINT, 8,
       of<uint64_t>(1ull << 63), 8, 0, "", {}},
      {"REAL widened", FLOAT, 0, 7, 0, beFloat(0.5f), SQL_C_DOUBLE, 8, of(0.5), 8, 0, "", {}},
      {"DOUBLE too large for FLOAT", FLOAT, 0, 15, 0, beDouble(1e300), SQL_C_FLOAT, 4, {}, 4, 30018, "HY019",
       {"30018"}},
      {"DOUBLE as NUMERIC with the application's places", FLOAT, 0, 15, 0, beDouble(1.25), SQL_C_NUMERIC, 19,
       numeric(10, 2, true, 125), 19, 0, "", {}, {10, 2}},
      // Date and time structures.
      {"TIMESTAMP microseconds", TIMESTAMP, 37, 0, 6, eb("2001-02-03-04.05.06.123456"), SQL_C_TYPE_TIMESTAMP, 16,
       timestamp(2001, 2, 3, 4, 5, 6, 123456000), 16, 0, "", {}},
      {"TIMESTAMP as DATE", TIMESTAMP, 37, 0, 6, eb("2001-02-03-04.05.06.123456"), SQL_C_TYPE_DATE, 6,
       date(2001, 2, 3), 6, 0, "", {}},
      {"TIMESTAMP as TIME", TIMESTAMP, 37, 0, 6, eb("2001-02-03-04.05.06.123456"), SQL_C_TYPE_TIME, 6, time(4, 5, 6),
       6, 0, "", {}},
      {"TIME as TIMESTAMP", TIME, 37, 0, 0, eb("10.30.15"), SQL_C_TYPE_TIMESTAMP, 16, timestamp(0, 0, 0, 10, 30, 15, 0),
       16, 0, "", {}},
      {"DATE as TIMESTAMP", DATE, 37, 0, 0, eb("2001-02-03"), SQL_C_TYPE_TIMESTAMP, 16,
       timestamp(2001, 2, 3, 0, 0, 0, 0), 16, 0, "", {}},
      {"DATE sent as JUL", DATE, 37, 0, 0, eb("01/034"), SQL_C_TYPE_DATE, 6, date(2001, 2, 3), 6, 0, "", {},
       {0, 0, 0, 0, 0}},
      {"CHAR(40) timestamp with its blanks", CHAR, 37, 0, 0, eb("2001-02-03-04.05.06.123456") + rep(0x40, 14),
       SQL_C_TYPE_TIMESTAMP, 16, timestamp(2001, 2, 3, 4, 5, 6, 123456000), 16, 30125, "22001", {"30125"}},
      {"graphic timestamp with its blanks", GRAPHIC, 1200, 0, 0, ub(u"2001-02-03-04.05.06.123456      "),
       SQL_C_TYPE_TIMESTAMP, 16, timestamp(2001, 2, 3, 4, 5, 6, 123456000), 16, 0, "", {}},
      {"graphic date in the connection's format", GRAPHIC, 1200, 0, 0, ub(u"02/03/01"), SQL_C_TYPE_DATE, 6,
       date(2001, 2, 3), 6, 0, "", {}, {0, 0, 0, 0, 5, 0, 0, 1}},
      {"graphic time not UTF-16", GRAPHIC, 835, 0, 0, hx("42F142F2"), SQL_C_TYPE_TIME, 6, {}, 6, 30009, "07006",
       {"30009"}},
  };
  // run() sets each option and record field that a row can vary, defaults included, so the rows do
  // not depend on their order.
  for (const FetchCase& c : cases) run(c);
}

}  // namespace

namespace {

// One SQLGetData call as statement processing makes it: the conversion
// runs only while the field is not used up; then SQL_NO_DATA.
struct Piece {
  Bytes data;  // what the buffer holds, up to its terminator (all of it for bytes)
  uint64_t returned = 0;
  uint32_t rc = 0;
  Posted posted;
  // Set on the last entry when the field is used up. No conversion ran for that entry, so its
  // other members keep their defaults.
  bool noData = false;
};

class GetDataPieces : public FetchConversion {
 protected:
  // Calls the conversion with a fresh buffer each time and leaves the position to the host record,
  // which the conversion itself moves on. valueLength is counted in bytes of the field without its
  // prefix. The limit of 64 ends the loop if a conversion stops advancing, and the missing
  // SQL_NO_DATA entry then fails the test.
  std::vector<Piece> read(uint16_t hostType, int32_t cType, const Bytes& field, uint64_t bufferLength,
                          uint64_t valueLength, size_t limit = 64) {
    std::vector<Piece> pieces;
    for (size_t k = 0; k < limit; ++k) {
      Piece p;
      // There are two ways to be finished. Text and bytes count the field bytes already used in
      // bytesReturned, which is compared with valueLength. A number or date delivered in one call
      // is marked as whole, because its count says nothing about how much of the field was read.
      if (isDeliveredWhole(host) || host->bytesReturned >= valueLength) {
        p.noData = true;
        pieces.push_back(p);
        break;
      }
      clearPosted();
      // Filled with 0xEE and not with zeros, so that a missing terminator shows up as extra data
      // in the piece.
      Bytes buffer(bufferLength, 0xEE);
      p.rc = fetch(hostType, cType, field, buffer.data(), bufferLength, &p.returned);
      p.posted = posted();
      // Text is measured by its terminator, one unit at a time. For wide text both bytes of a unit
      // must be zero: "a" is stored as 61 00, and a search by single bytes would end the piece
      // inside that character. Width 0 means bytes or a structure, which have no terminator.
      uint64_t width = cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
      uint64_t n = 0;
      if (width == 0) {
        // The returned length is what was left before this call and can be larger than the buffer,
        // so the smaller of the two is what the piece holds.
        n = p.returned < bufferLength ? p.returned : bufferLength;
      } else {
        while (n + width <= bufferLength && !(buffer[n] == 0 && (width == 1 || buffer[n + 1] == 0))) n += width;
      }
      p.data.assign(buffer.begin(), buffer.begin() + static_cast<long>(n));
      pieces.push_back(p);
      // After an error no further call is made and no SQL_NO_DATA entry is added, so a list
      // without one also tells of a failed call.
      if (p.rc) break;
    }
    return pieces;
  }

  static Bytes joined(const std::vector<Piece>& pieces) {
    Bytes all;
    for (const Piece& p : pieces) all = all + p.data;
    return all;
  }
};

TEST_F(GetDataPieces, ExactRemainingLengthsThenNoData) {
  struct Expect {
    Bytes data;
    uint64_t returned;
    Posted posted;
  };
  struct Case {
    const char* name;
    uint16_t hostType;
    uint16_t ccsid;
    Bytes field;
    uint64_t valueLength;
    int32_t cType;
    uint64_t bufferLength;
    std::vector<Expect> pieces;  // then SQL_NO_DATA
  };
  // Each returned length is what was left before that call: twenty characters in 8-byte buffers
  // give 20, 13 and 6, as seven go out at a time. In the wide row three units fit, but the pair
  // would be split after "ab", so that piece stops at two units and the next starts with the pair.
  // Hexadecimal text of a CHAR field returns the length of each piece and no warning, unlike the
  // BLOB. The DECIMAL is used up after one call even though "-1" was cut from "-1.50".
  const Case cases[] = {
      {"EBCDIC text in 8-byte buffers", CHAR, 37, eb("ABCDEFGHIJKLMNOPQRST"), 20, SQL_C_CHAR, 8,
       {{tx("ABCDEFG"), 20, {"30016w"}}, {tx("HIJKLMN"), 13, {"30016w"}}, {tx("OPQRST"), 6, {}}}},
      {"a surrogate pair goes whole to the next piece", VARGRAPHIC, 1200, hx("0006") + ub(u"ab\U0001F600cd"), 12,
       SQL_C_WCHAR, 8,
       {{wd(u"ab"), 12, {"30016w"}}, {wd(u"\U0001F600c"), 8, {"30016w"}}, {wd(u"d"), 2, {}}}},
      {"UTF-8 cut before a character that does not fit", VARCHAR, 1208, hx("0007") + tx("a\xC3\xA9\xF0\x9F\x98\x80"),
       7, SQL_C_CHAR, 5, {{tx("a\xC3\xA9"), 7, {"30016w"}}, {tx("\xF0\x9F\x98\x80"), 4, {}}}},
      {"hexadecimal text of whole bytes", CHAR, 65535, hx("0102030405"), 5, SQL_C_CHAR, 5,
       {{tx("0102"), 4, {}}, {tx("0304"), 4, {}}, {tx("05"), 2, {}}}},
      {"a BLOB as hexadecimal text", BLOB, 0, hx("00000003 ABCDEF"), 3, SQL_C_CHAR, 5,
       {{tx("ABCD"), 6, {"30016w"}}, {tx("EF"), 2, {}}}},
      {"character data as bytes", CHAR, 37, eb("Hello"), 5, SQL_C_BINARY, 2,
       {{eb("He"), 5, {"30002w"}}, {eb("ll"), 3, {"30002w"}}, {eb("o"), 1, {}}}},
      {"a DECIMAL is delivered whole", DECIMAL, 0, hx("00150D"), 3, SQL_C_CHAR, 3, {{tx("-1"), 5, {"30016w"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Precision 5 and scale 2 are there for the DECIMAL row, where they make 00150D the number
    // -1.50.
    describe(c.hostType, c.ccsid, 5, 2, c.cType);
    std::vector<Piece> got = read(c.hostType, c.cType, c.field, c.bufferLength, c.valueLength);
    // One entry more than the pieces, for SQL_NO_DATA. It must be an ASSERT because the loop below
    // indexes got by the expected pieces.
    ASSERT_EQ(got.size(), c.pieces.size() + 1);
    for (size_t k = 0; k < c.pieces.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].rc, 0u);
      EXPECT_EQ(got[k].data, c.pieces[k].data);
      EXPECT_EQ(got[k].returned, c.pieces[k].returned);
      EXPECT_EQ(got[k].posted, c.pieces[k].posted);
    }
    EXPECT_TRUE(got.back().noData);
  }
}

// A long field read in pieces reaches the count 9999 on its own; only a
// value delivered whole is taken as used up.
TEST_F(GetDataPieces, ACountOf9999IsNoValueDeliveredWhole) {
  std::string digits;
  for (int k = 0; k < 2000; ++k) digits += "0123456789";
  Bytes field = eb(digits);
  describe(CHAR, 37, 0, 0, SQL_C_CHAR);
  // 10000 bytes take 9999 characters and the terminator, so the first call leaves a count of
  // exactly 9999, the number that also marks a value delivered whole. Testing the count alone
  // would end the reading there. The lengths run 20000, 10001 and 2.
  std::vector<Piece> got = read(CHAR, SQL_C_CHAR, field, 10000, field.size());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].returned, 20000u);
  EXPECT_EQ(got[1].returned, 10001u);
  EXPECT_EQ(got[2].returned, 2u);
  EXPECT_TRUE(got[3].noData);
  EXPECT_EQ(joined(got), tx(digits));

  // The same field read as a date is used up after one call.
  Bytes dated = eb("2001-02-03") + field;
  // The field goes on for 20000 digits after the ten characters of the date, so a count of used
  // bytes would still be far from its end. Only the mark can finish the reading.
  describe(CHAR, 37, 0, 0, SQL_C_TYPE_DATE);
  got = read(CHAR, SQL_C_TYPE_DATE, dated, 6, dated.size());
  // Two entries also mean that the first call answered 0, since read() stops at an error without
  // adding the second.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, date(2001, 2, 3));
  EXPECT_TRUE(got[1].noData);
  EXPECT_EQ(host->bytesReturned, kDeliveredWhole);
  // A flag left from that row does not hold for the next one.
  resetDelivered(host);
  // Builds a stale state by hand: the flag is set, but the count is 0 and not kDeliveredWhole. The
  // field must then be read from its front, so isDeliveredWhole() may not go by the flag alone.
  host->deliveredWhole = 1;
  host->bytesReturned = 0;
  // The application's side is changed directly because describe() would call resetDelivered()
  // again and take away the state just built.
  app->type = SQL_C_CHAR;
  app->ccsid = 1208;
  got = read(CHAR, SQL_C_CHAR, field, 10000, field.size());
  EXPECT_EQ(joined(got), tx(digits));
}

// Mixed host text cut inside a double-byte run: the next piece is read
// inside the run too, so the pieces join to the text converted whole.
TEST_F(GetDataPieces, MixedHostTextAcrossAShiftedRun) {
  // 0E opens a double-byte run and 0F closes it. The field is "A", a run of four characters, "B",
  // a run of one and "C". In UTF-8 each double-byte character takes three bytes, so the whole text
  // has 18.
  const Bytes field = hx("C1 0E 42C1 42C2 42C3 42C4 0F C2 0E 42C5 0F C3");
  describe(CHAR, 939, 0, 0, SQL_C_CHAR);
  std::vector<Piece> whole = read(CHAR, SQL_C_CHAR, field, 64, field.size());
  // 64 bytes take the text in one piece, followed by the SQL_NO_DATA entry. This is the measure
  // for the cut readings below.
  ASSERT_EQ(whole.size(), 2u);
  ASSERT_EQ(whole[0].posted, Posted{}) << "zelcore has no converter for CCSID 939";
  Bytes expect = tx("A\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xEF\xBC\xA4" "B\xEF\xBC\xA5" "C");
  ASSERT_EQ(whole[0].data, expect);
  // All these sizes make the first cut fall inside the first run. 5, 6 and 7 bytes have room for
  // "A" and one wide character, 8 for two and 11 for three. The next call then starts at a
  // double-byte character with no 0E in front of it, and must know from the earlier piece that it
  // is inside a run.
  for (uint64_t bufferLength : {5u, 6u, 7u, 8u, 11u}) {
    SCOPED_TRACE(bufferLength);
    // The reading before this one has used the field up, so the record must be reset or the first
    // entry would already be SQL_NO_DATA.
    describe(CHAR, 939, 0, 0, SQL_C_CHAR);
    std::vector<Piece> got = read(CHAR, SQL_C_CHAR, field, bufferLength, field.size());
    EXPECT_TRUE(got.back().noData);
    EXPECT_EQ(joined(got), expect);
  }
}

}  // namespace
