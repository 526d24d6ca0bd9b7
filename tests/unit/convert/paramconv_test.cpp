// Parameter conversion through convertParameterValue: one table of cases
// (C type x host type x value -> field bytes, returned length, answer,
// SQLSTATEs), run with zelcore's own converters, then the cases a table
// cannot show.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <ctime>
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

namespace {

using namespace convcases;

// Marks a row that leaves the returned length unchecked; it is the largest 64-bit value, so no
// length used here can equal it.
constexpr uint64_t kAny = ~uint64_t{0};

// Connection options for one row. With the defaults the rows expect dates as 2001-02-03 and times
// as 10:30:00, so a row names options only when it needs another form.
struct Opts {
  uint16_t dateFormat = 5;
  uint16_t dateSeparator = 1;
  uint16_t timeFormat = 0;
  uint16_t timeSeparator = 0;
  uint16_t decimal = 0;
  uint32_t debug = 0;
};
// Gives dates as 02/03/01. Members that are not listed keep the defaults above, here and in
// kIsoDot.
constexpr Opts kMdy{1, 0};
constexpr Opts kIsoDot{5, 2};

// One row of the table. The members are filled by position, so a new one belongs at the end with a
// default, or the existing rows shift.
struct ParamCase {
  const char* name;
  int32_t cType;
  uint16_t hostType;
  uint16_t ccsid;
  int16_t precision, scale;
  // Its size is passed as the value's length, so text carries no NUL unless the row puts one in,
  // as "input ending in its NUL" does.
  Bytes value;
  // Length of the data part in bytes, without the length prefix: 10 for a VARCHAR makes a field of
  // 12 bytes. Graphic fields count bytes too, so 8 holds four UTF-16 units.
  uint64_t targetLength;
  // Compared as a leading part of the buffer. An empty one compares no bytes, so such a row says
  // nothing about what the field holds after an error.
  Bytes field;  // the host field from its start, length prefix included
  // The answer alone does not tell whether something was posted: a timestamp with a time put into
  // a DATE answers 0 and still posts 30121w with state 22008.
  uint32_t rc;
  const char* states;  // SQLSTATEs of the records posted, in order
  Posted posted;
  // Counts bytes without the blank fill: -45 in a CHAR of 5 returns 3. For VARCHAR and VARGRAPHIC
  // the prefix is left out, "Hello" returning 5, but the 4-byte prefix of a CLOB or BLOB is
  // included, so two characters return 6. In a VARGRAPHIC this differs from the prefix itself,
  // which counts 16-bit units: 3 there, 6 here.
  uint64_t returned = kAny;
  Opts opts = {};
};

// Turns a row into options, descriptor records and a guarded buffer, makes the one call under test
// and compares everything the call can report: answer, states, posted records, field bytes and
// length.
class ParamConversion : public ConvFixture {
 protected:
  // Takes back the column that run() sets for each row.
  void TearDown() override { context.position.column = -1; }

  // Runs one case into a field of its length with guard bytes after it.
  void run(const ParamCase& c) {
    // The rows share the same assertions, so the row's name is what tells failures apart.
    SCOPED_TRACE(c.name);
    clearPosted();
    CONNECT_OPTION_BLOCK& o = options();
    // These options are set from the row each time, defaults included, so that a row with kMdy
    // does not change the date form of the next one.
    o.dateFormat = c.opts.dateFormat;
    o.dateSeparator = c.opts.dateSeparator;
    o.timeFormat = c.opts.timeFormat;
    o.timeSeparator = c.opts.timeSeparator;
    o.decimal = c.opts.decimal;
    o.debug = c.opts.debug;
    context.position.column = 4;
    DESCRIPTOR_RECORD app, host;
    app.type = static_cast<int16_t>(c.cType);
    // The character set of the application's data: 1202 is little-endian UTF-16 for wide text,
    // 1208 is UTF-8 for narrow text. Other C types have none and get 0.
    app.ccsid = c.cType == SQL_C_WCHAR ? 1202 : c.cType == SQL_C_CHAR ? 1208 : 0;
    host.hostType = c.hostType;
    host.ccsid = c.ccsid;
    host.precision = c.precision;
    host.scale = c.scale;
    host.hostLength = static_cast<uint32_t>(c.targetLength);
    uint64_t prefix = prefixOf(c.hostType);
    // Prefix, data and eight guard bytes, filled with 0xEE so that a write past the end shows up.
    // A VARCHAR of 10 gets 2 + 10 + 8 = 20 bytes.
    Bytes buffer(prefix + c.targetLength + 8, 0xEE);
    Bytes value = c.value;
    // The padding keeps such a read inside the buffer, and it gives the row with empty text a real
    // address. The call below still passes the size from before the padding.
    value.resize(value.size() + 32);  // fixed-size C types read their own size
    uint64_t returned = 0;
    uint32_t rc = convertParameterValue(&context, c.cType, c.hostType, value.data(), buffer.data(), c.value.size(),
                                        c.targetLength, &app, &host, &returned);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(trimmed(states()), c.states);
    EXPECT_EQ(posted(), c.posted);
    // Keeps the comparison below inside the field, clear of the guard bytes. A failure here leaves
    // run() for this row, and the table goes on with the next.
    ASSERT_LE(c.field.size(), prefix + c.targetLength);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.field.size())), c.field);
    EXPECT_EQ(Bytes(buffer.end() - 8, buffer.end()), rep(0xEE, 8)) << "written past the field";
    if (c.returned != kAny) {
      EXPECT_EQ(returned, c.returned);
    }
  }
};

// Short names for the table. FLOAT covers both REAL and DOUBLE, and the target length selects
// between them: the rows use 4 bytes for REAL and 8 for DOUBLE.
constexpr uint16_t CHAR = kHostTypeChar, VARCHAR = kHostTypeVarchar, GRAPHIC = kHostTypeGraphic,
                   VARGRAPHIC = kHostTypeVargraphic, SMALLINT = kHostTypeSmallint, INTEGER = kHostTypeInteger,
                   BIGINT = kHostTypeBigint, DECIMAL = kHostTypeDecimal, NUMERIC = kHostTypeNumeric,
                   FLOAT = kHostTypeFloat, BINARY = kHostTypeBinary, BLOB = kHostTypeBlob, CLOB = kHostTypeClob,
                   DATE = kHostTypeDate, TIME = kHostTypeTime, TIMESTAMP = kHostTypeTimestamp;

// A scale on an integer field multiplies the value before it is stored: "12.5" at scale 1 is 125,
// or 007D, and the integer 5 at scale 2 is 500, or 01F4. A double is cut toward zero after
// scaling, 1.239 at scale 2 giving 123.9 and then 007B. Text is stricter: places left after
// scaling, as in "1.25" at scale 1, are answered with 30126.
TEST_F(ParamConversion, CaseTable) {
  // Text beyond the double range is stored as infinity, even in a REAL field, whereas 1E39 is a
  // finite double too large for REAL and fails with 30018. DECIMAL has no infinity, so the same
  // value is refused there with 30019.
  const double inf = std::numeric_limits<double>::infinity();
  // When a value has two faults, the order of the checks decides the answer. INTEGER text without
  // a scale checks the range first, so "2147483648.5" answers 30160. With scale 2 the fraction
  // comes first: "99999999999.001" has a third place and answers 30126, though it is also too
  // large. A NUMERIC structure for INTEGER reports its fraction first too. The fill depends on the
  // field: EBCDIC CHAR gets 40, UTF-8 CHAR gets 20, and BINARY gets zeros, as does a DECIMAL
  // taking binary data.
  const ParamCase cases[] = {
      // Character data through the converters.
      {"text into CHAR is blank-filled", SQL_C_CHAR, CHAR, 37, 0, 0, tx("Hello"), 8, eb("Hello   "), 0, "", {}},
      {"text into VARCHAR", SQL_C_CHAR, VARCHAR, 37, 0, 0, tx("Hello"), 10, hx("0005") + eb("Hello"), 0, "", {}, 5},
      {"UTF-8 beyond the BMP into a UTF-8 CHAR", SQL_C_CHAR, CHAR, 1208, 0, 0, tx("a\xF0\x9F\x98\x80"), 8,
       hx("61 F09F9880 202020"), 0, "", {}},
      {"UTF-8 beyond the BMP into UTF-16 GRAPHIC", SQL_C_CHAR, GRAPHIC, 1200, 0, 0, tx("a\xF0\x9F\x98\x80"), 8,
       ub(u"a\U0001F600 "), 0, "", {}},
      {"UTF-16 beyond the BMP into VARGRAPHIC", SQL_C_WCHAR, VARGRAPHIC, 13488, 0, 0, wd(u"a\U0001F600"), 10,
       hx("0003") + ub(u"a\U0001F600"), 0, "", {}, 6},
      {"a character EBCDIC lacks", SQL_C_CHAR, CHAR, 37, 0, 0, tx("a\xF0\x9F\x98\x80"), 8, eb("a"), 30019,
       "22018 22018", {"30200", "30019"}},
      {"text too long for CHAR", SQL_C_CHAR, CHAR, 37, 0, 0, tx("Hello"), 3, eb("Hel"), 30126, "22001", {"30126"}},
      {"input ending in its NUL", SQL_C_CHAR, CHAR, 37, 0, 0, tx(std::string("ab\0", 3)), 4, {}, 30127, "22001",
       {"30127"}},
      {"CLOB data after its 4-byte prefix", SQL_C_WCHAR, CLOB, 37, 0, 0, wd(u"Hi"), 6, hx("00000002") + eb("Hi"), 0,
       "", {}, 6},
      // Hexadecimal text for binary fields.
      {"hex into BINARY zero-fills", SQL_C_CHAR, BINARY, 65535, 0, 0, tx("0A0B"), 4, hx("0A0B0000"), 0, "", {}},
      {"an odd last digit is dropped", SQL_C_CHAR, BINARY, 65535, 0, 0, tx("ABC"), 2, hx("AB00"), 0, "", {}},
      {"a letter that is no digit", SQL_C_CHAR, BINARY, 65535, 0, 0, tx("0G"), 1, {}, 30019, "22018", {"30019"}},
      {"wide hex into BINARY", SQL_C_WCHAR, BINARY, 65535, 0, 0, wd(u"0a0B"), 3, hx("0A0B00"), 0, "", {}},
      {"hex into a CHAR without a character set", SQL_C_CHAR, CHAR, 65535, 0, 0, tx("C1C2"), 4, hx("C1C24040"), 0,
       "", {}},
      {"hex filling a BLOB", SQL_C_CHAR, BLOB, 65535, 0, 0, tx("0102030405"), 5, hx("00000005 0102030405"), 0, "",
       {}, 9},
      {"hex too long for a BLOB", SQL_C_WCHAR, BLOB, 65535, 0, 0, wd(u"01020304050"), 5, hx("00000005 0102030405"),
       30126, "22001", {"30126"}},
      // Numbers from text.
      {"empty text is zero for DECIMAL", SQL_C_CHAR, DECIMAL, 0, 5, 2, tx(""), 3, hx("00000F"), 0, "", {}},
      {"empty text is no SMALLINT", SQL_C_CHAR, SMALLINT, 0, 0, 0, tx(""), 2, {}, 30019, "22018", {"30019"}},
      {"blanks are no INTEGER", SQL_C_CHAR, INTEGER, 0, 0, 0, tx("   "), 4, {}, 30019, "22018", {"30019"}},
      {"letters are no BIGINT", SQL_C_CHAR, BIGINT, 0, 0, 0, tx("abc"), 8, {}, 30019, "22018", {"30019"}},
      {"a fraction for SMALLINT", SQL_C_CHAR, SMALLINT, 0, 0, 0, tx("12.5"), 2, {}, 30126, "22001", {"30126"}},
      {"too large for SMALLINT", SQL_C_CHAR, SMALLINT, 0, 0, 0, tx("99999"), 2, {}, 30160, "22003", {"30160"}},
      {"scaled SMALLINT", SQL_C_CHAR, SMALLINT, 0, 0, 1, tx("12.5"), 2, hx("007D"), 0, "", {}},
      {"scaled SMALLINT with places left", SQL_C_CHAR, SMALLINT, 0, 0, 1, tx("1.25"), 2, {}, 30126, "22001",
       {"30126"}},
      {"INTEGER minimum", SQL_C_CHAR, INTEGER, 0, 0, 0, tx("-2147483648"), 4, hx("80000000"), 0, "", {}},
      {"INTEGER range before its fraction", SQL_C_CHAR, INTEGER, 0, 0, 0, tx("2147483648.5"), 4, {}, 30160, "22003",
       {"30160"}},
      {"INTEGER fraction", SQL_C_CHAR, INTEGER, 0, 0, 0, tx("2147483647.5"), 4, {}, 30126, "22001", {"30126"}},
      {"scaled INTEGER fraction before range", SQL_C_CHAR, INTEGER, 0, 0, 2, tx("99999999999.001"), 4, {}, 30126,
       "22001", {"30126"}},
      {"wide digits for SMALLINT", SQL_C_WCHAR, SMALLINT, 0, 0, 0, wd(u"12"), 2, hx("000C"), 0, "", {}},
      {"exponent text rounded to DECIMAL(7,2)", SQL_C_CHAR, DECIMAL, 0, 7, 2, tx("1e3"), 4, hx("0100000F"), 0, "", {}},
      {"exponent text too large for DECIMAL(5,2)", SQL_C_CHAR, DECIMAL, 0, 5, 2, tx("1e3"), 3, {}, 30160, "22003",
       {"30160"}},
      {"exponent text that is no number", SQL_C_CHAR, DECIMAL, 0, 5, 2, tx("xE5"), 3, {}, 30019, "22018", {"30019"}},
      {"places cut for DECIMAL, value written", SQL_C_CHAR, DECIMAL, 0, 5, 2, tx("1.234"), 3, hx("00123F"), 30126,
       "22001", {"30126"}},
      {"NUMERIC zoned with a sign", SQL_C_CHAR, NUMERIC, 0, 4, 1, tx("-12.3"), 4, hx("F0F1F2D3"), 0, "", {}},
      {"infinity text for DOUBLE", SQL_C_CHAR, FLOAT, 0, 0, 0, tx("1E999"), 8, beDouble(inf), 0, "", {}},
      {"negative infinity text for REAL", SQL_C_CHAR, FLOAT, 0, 0, 0, tx("-1E999"), 4, hx("FF800000"), 0, "", {}},
      {"too large for REAL", SQL_C_CHAR, FLOAT, 0, 0, 0, tx("1E39"), 4, {}, 30018, "HY019", {"30018"}},
      {"beyond the double range", SQL_C_CHAR, FLOAT, 0, 0, 0, tx("1E400"), 8, beDouble(inf), 0, "", {}},
      {"decimal comma for DOUBLE", SQL_C_CHAR, FLOAT, 0, 0, 0, tx("1,5"), 8, beDouble(1.5), 0, "", {}},
      // Dates and times from text.
      {"date escape", SQL_C_CHAR, DATE, 37, 0, 0, tx("{d '2001-02-03'}"), 10, eb("2001-02-03"), 0, "", {}},
      {"ISO date into a MDY field", SQL_C_CHAR, DATE, 37, 0, 0, tx("2001-02-03"), 8, eb("02/03/01"), 0, "", {},
       kAny, kMdy},
      {"the connection's own date form", SQL_C_CHAR, DATE, 37, 0, 0, tx("02/03/01"), 8, eb("02/03/01"), 0, "", {},
       kAny, kMdy},
      {"timestamp escape at midnight", SQL_C_CHAR, DATE, 37, 0, 0, tx("{ts '2001-02-03 00:00:00'}"), 10,
       eb("2001-02-03"), 0, "", {}},
      {"timestamp escape with a time", SQL_C_CHAR, DATE, 37, 0, 0, tx("{ts '2001-02-03 12:00:00'}"), 10,
       eb("2001-02-03"), 0, "22008", {"30121w"}},
      {"wide ISO date", SQL_C_WCHAR, DATE, 37, 0, 0, wd(u"2001-02-03"), 10, eb("2001.02.03"), 0, "", {}, kAny,
       kIsoDot},
      {"time by position", SQL_C_CHAR, TIME, 37, 0, 0, tx("10.30.00"), 8, eb("10:30:00"), 0, "", {}},
      {"time escape", SQL_C_CHAR, TIME, 37, 0, 0, tx("{t '10:30:00'}"), 8, eb("10:30:00"), 0, "", {}},
      {"time of a timestamp escape with a fraction", SQL_C_CHAR, TIME, 37, 0, 0, tx("{ts '2001-02-03 10:30:00.5'}"),
       8, eb("10:30:00"), 0, "22008", {"30121w"}},
      {"ODBC timestamp without a fraction", SQL_C_CHAR, TIMESTAMP, 37, 0, 0, tx("2001-02-03 04:05:06"), 26,
       eb("2001-02-03-04.05.06       "), 0, "", {}},
      {"timestamp losing only zeros", SQL_C_CHAR, TIMESTAMP, 37, 0, 0, tx("2001-02-03 04:05:06.123456000"), 26,
       eb("2001-02-03-04.05.06.123456"), 0, "", {}},
      {"timestamp losing a digit", SQL_C_CHAR, TIMESTAMP, 37, 0, 0, tx("2001-02-03 04:05:06.1234567"), 26, {}, 30125,
       "22001", {"30125"}},
      {"timestamp escape into a UTF-8 field", SQL_C_CHAR, TIMESTAMP, 1208, 0, 0,
       tx("{ts '2001-02-03 04:05:06.5'}"), 26, tx("2001-02-03-04.05.06.5     "), 0, "", {}},
      {"wide timestamp of 34 characters", SQL_C_WCHAR, TIMESTAMP, 37, 0, 0, wd(u"2001-02-03 04:05:06.12345678901234"),
       32, {}, 30016, "01004", {"30016"}},
      // Numeric C types.
      {"SSHORT -1 swapped", SQL_C_SSHORT, SMALLINT, 0, 0, 0, of<int16_t>(-1), 2, hx("FFFF"), 0, "", {}},
      {"USHORT above SMALLINT", SQL_C_USHORT, SMALLINT, 0, 0, 0, of<uint16_t>(32768), 2, {}, 30018, "HY019",
       {"30018"}},
      {"ULONG above SMALLINT names the parameter", SQL_C_ULONG, SMALLINT, 0, 0, 0, of<uint32_t>(32768), 2, {}, 30160,
       "22003", {"30160"}},
      {"SLONG SMALLINT minimum", SQL_C_SLONG, SMALLINT, 0, 0, 0, of<int32_t>(-32768), 2, hx("8000"), 0, "", {}},
      {"UBIGINT above BIGINT", SQL_C_UBIGINT, BIGINT, 0, 0, 0, of<uint64_t>(1ull << 63), 8, {}, 30018, "HY019",
       {"30018"}},
      {"UBIGINT as a positive DOUBLE", SQL_C_UBIGINT, FLOAT, 0, 0, 0, of<uint64_t>(1ull << 63), 8,
       hx("43E0000000000000"), 0, "", {}},
      {"DOUBLE just above SMALLINT", SQL_C_DOUBLE, SMALLINT, 0, 0, 0, of(32767.5), 2, {}, 30018, "HY019", {"30018"}},
      {"DOUBLE cut toward zero", SQL_C_DOUBLE, SMALLINT, 0, 0, 0, of(-1.9), 2, hx("FFFF"), 0, "", {}},
      {"DOUBLE 2^63 for BIGINT", SQL_C_DOUBLE, BIGINT, 0, 0, 0, of(9223372036854775808.0), 8, {}, 30018, "HY019",
       {"30018"}},
      {"DOUBLE NaN for INTEGER", SQL_C_DOUBLE, INTEGER, 0, 0, 0, of(std::nan("")), 4, {}, 30018, "HY019", {"30018"}},
      {"FLOAT above SMALLINT", SQL_C_FLOAT, SMALLINT, 0, 0, 0, of(40000.0f), 2, {}, 30018, "HY019", {"30018"}},
      {"SLONG into INTEGER with a scale", SQL_C_SLONG, INTEGER, 0, 0, 2, of<int32_t>(5), 4, hx("000001F4"), 0, "", {}},
      {"scaled out of SMALLINT", SQL_C_SLONG, SMALLINT, 0, 0, 1, of<int32_t>(30000), 2, {}, 30018, "HY019",
       {"30018"}},
      {"DOUBLE scaled and cut", SQL_C_DOUBLE, SMALLINT, 0, 0, 2, of(1.239), 2, hx("007B"), 0, "", {}},
      {"NUMERIC fraction for SMALLINT", SQL_C_NUMERIC, SMALLINT, 0, 0, 0, numeric(3, 1, true, 125), 2, {}, 30126,
       "22001", {"30126"}},
      {"NUMERIC into a scaled SMALLINT", SQL_C_NUMERIC, SMALLINT, 0, 0, 1, numeric(3, 1, true, 125), 2, hx("007D"),
       0, "", {}},
      {"NUMERIC into DECIMAL(5,2)", SQL_C_NUMERIC, DECIMAL, 0, 5, 2, numeric(3, 1, true, 125), 3, hx("01250F"), 0, "",
       {}},
      {"NUMERIC INTEGER reports the fraction first", SQL_C_NUMERIC, INTEGER, 0, 0, 0,
       numeric(12, 1, true, 99999999999ull), 4, {}, 30126, "22001", {"30126"}},
      {"negative NUMERIC text", SQL_C_NUMERIC, CHAR, 37, 0, 0, numeric(5, 2, false, 12345), 8, eb("-123.45 "), 0, "",
       {}},
      {"SLONG text blank-filled", SQL_C_SLONG, CHAR, 37, 0, 0, of<int32_t>(-45), 5, eb("-45  "), 0, "", {}, 3},
      {"SLONG text too long", SQL_C_SLONG, CHAR, 37, 0, 0, of<int32_t>(123456), 5, {}, 30125, "22001", {"30125"}},
      {"SLONG as UTF-16 VARGRAPHIC", SQL_C_SLONG, VARGRAPHIC, 1200, 0, 0, of<int32_t>(123), 8,
       hx("0003") + ub(u"123 "), 0, "", {}, 6},
      {"numbers need a UTF-16 graphic field", SQL_C_SLONG, GRAPHIC, 937, 0, 0, of<int32_t>(1), 8, {}, 30009, "07006",
       {"30009"}},
      {"DOUBLE text with a three-digit exponent", SQL_C_DOUBLE, CHAR, 37, 0, 0, of(1234567.0), 12, eb("1.23457E+006"),
       0, "", {}},
      {"DOUBLE rounded for DECIMAL(5,2)", SQL_C_DOUBLE, DECIMAL, 0, 5, 2, of(1.005), 3, hx("00100F"), 0, "", {}},
      {"infinity for DECIMAL", SQL_C_DOUBLE, DECIMAL, 0, 5, 2, of(inf), 3, {}, 30019, "22018", {"30019"}},
      {"DOUBLE underflows REAL", SQL_C_DOUBLE, FLOAT, 0, 0, 0, of(1e-50), 4, {}, 30018, "HY019", {"30018"}},
      {"DOUBLE overflows REAL", SQL_C_DOUBLE, FLOAT, 0, 0, 0, of(1e300), 4, {}, 30018, "HY019", {"30018"}},
      {"FLOAT widened", SQL_C_FLOAT, FLOAT, 0, 0, 0, of(1.5f), 8, beDouble(1.5), 0, "", {}},
      {"BIT 2 is 1", SQL_C_BIT, SMALLINT, 0, 0, 0, of<uint8_t>(2), 2, hx("0001"), 0, "", {}},
      {"BIT as EBCDIC text", SQL_C_BIT, CHAR, 37, 0, 0, of<uint8_t>(1), 3, hx("F14040"), 0, "", {}, 1},
      {"BIT into a GRAPHIC of one byte", SQL_C_BIT, GRAPHIC, 1200, 0, 0, of<uint8_t>(1), 1, {}, 30126, "22001",
       {"30126"}},
      {"BIT into a VARGRAPHIC of one byte", SQL_C_BIT, VARGRAPHIC, 1200, 0, 0, of<uint8_t>(1), 1, {}, 30018, "HY019",
       {"30018"}},
      {"BIT into a VARCHAR without room", SQL_C_BIT, VARCHAR, 37, 0, 0, of<uint8_t>(1), 0, {}, 30018, "HY019",
       {"30018"}},
      {"SMALLINT field shorter than its type", SQL_C_SLONG, SMALLINT, 0, 0, 0, of<int32_t>(1), 1, {}, 30400, "HY000",
       {"30400"}},
      // Binary values.
      {"BINARY into CHAR is blank-filled", SQL_C_BINARY, CHAR, 37, 0, 0, hx("010203"), 5, hx("0102034040"), 0, "", {}},
      {"BINARY into BINARY is zero-filled", SQL_C_BINARY, BINARY, 65535, 0, 0, hx("010203"), 5, hx("0102030000"), 0,
       "", {}},
      {"BINARY into DECIMAL is zero-filled", SQL_C_BINARY, DECIMAL, 0, 9, 0, hx("010203"), 5, hx("0102030000"), 0, "",
       {}},
      {"BINARY too long", SQL_C_BINARY, BINARY, 65535, 0, 0, hx("010203040506"), 5, hx("0102030405"), 30126, "22001",
       {"30126"}},
      {"BINARY of the wrong width for SMALLINT", SQL_C_BINARY, SMALLINT, 0, 0, 0, hx("01020304"), 2, {}, 30126,
       "22001", {"30126"}},
      {"BINARY as the host's SMALLINT", SQL_C_BINARY, SMALLINT, 0, 0, 2, hx("0102"), 2, hx("0102"), 0, "", {}},
      {"BINARY into VARCHAR", SQL_C_BINARY, VARCHAR, 65535, 0, 0, hx("0102"), 4, hx("0002 0102"), 0, "", {}, 2},
      // Date, time and timestamp structures.
      {"DATE as MDY", SQL_C_TYPE_DATE, CHAR, 37, 0, 0, date(2001, 2, 3), 8, eb("02/03/01"), 0, "", {}, 8, kMdy},
      {"DATE outside the two-digit years", SQL_C_TYPE_DATE, DATE, 37, 0, 0, date(1939, 12, 31), 8, {}, 30080, "22007",
       {"30080"}, kAny, kMdy},
      {"the same DATE as ISO", SQL_C_TYPE_DATE, DATE, 37, 0, 0, date(1939, 12, 31), 10, eb("1939-12-31"), 0, "", {}},
      {"ISO DATE too long for CHAR(8)", SQL_C_TYPE_DATE, CHAR, 37, 0, 0, date(1939, 12, 31), 8, {}, 30125, "22001",
       {"30125"}},
      {"DATE into UTF-16 GRAPHIC", SQL_C_TYPE_DATE, GRAPHIC, 1200, 0, 0, date(2001, 2, 3), 22, ub(u"2001-02-03 "), 0,
       "", {}},
      {"DATE into a TIMESTAMP", SQL_C_TYPE_DATE, TIMESTAMP, 37, 0, 0, date(2001, 2, 3), 26,
       eb("2001-02-03-00.00.00.000000"), 0, "", {}},
      {"TIME as USA", SQL_C_TYPE_TIME, CHAR, 37, 0, 0, time(13, 5, 0), 8, eb("01:05 PM"), 0, "", {}, kAny,
       Opts{5, 1, 1, 0}},
      {"TIME format unknown", SQL_C_TYPE_TIME, TIME, 37, 0, 0, time(13, 5, 0), 8, {}, 30079, "22007", {"30079"}, kAny,
       Opts{5, 1, 9, 0}},
      {"TIMESTAMP microseconds into CHAR(26)", SQL_C_TYPE_TIMESTAMP, CHAR, 37, 0, 0,
       timestamp(2001, 2, 3, 4, 5, 6, 123456000), 26, eb("2001-02-03-04.05.06.123456"), 0, "", {}},
      {"TIMESTAMP nanoseconds into CHAR(26)", SQL_C_TYPE_TIMESTAMP, CHAR, 37, 0, 0,
       timestamp(2001, 2, 3, 4, 5, 6, 123456789), 26, {}, 30125, "22001", {"30125"}},
      {"TIMESTAMP nanoseconds into TIMESTAMP(26)", SQL_C_TYPE_TIMESTAMP, TIMESTAMP, 37, 0, 0,
       timestamp(2001, 2, 3, 4, 5, 6, 123456789), 26, eb("2001-02-03-04.05.06.123456"), 0, "", {}},
      {"TIMESTAMP into 26 graphic characters", SQL_C_TYPE_TIMESTAMP, GRAPHIC, 1200, 0, 0,
       timestamp(2001, 2, 3, 4, 5, 6, 0), 52, {}, 30125, "22001", {"30125"}},
      {"TIMESTAMP into VARGRAPHIC(40)", SQL_C_TYPE_TIMESTAMP, VARGRAPHIC, 1200, 0, 0,
       timestamp(2001, 2, 3, 4, 5, 6, 0), 80, hx("0020") + ub(u"2001-02-03-04.05.06.000000000000"), 0, "", {}, 64},
      {"TIMESTAMP at midnight into DATE", SQL_C_TYPE_TIMESTAMP, DATE, 37, 0, 0, timestamp(2001, 2, 3, 0, 0, 0, 0), 10,
       eb("2001-02-03"), 0, "", {}},
      {"TIMESTAMP with a second into DATE", SQL_C_TYPE_TIMESTAMP, DATE, 37, 0, 0, timestamp(2001, 2, 3, 0, 0, 1, 0),
       10, eb("2001-02-03"), 0, "22008", {"30121w"}},
      {"TIMESTAMP into TIME drops the date", SQL_C_TYPE_TIMESTAMP, TIME, 37, 0, 0, timestamp(2001, 2, 3, 4, 5, 6, 0),
       8, eb("04:05:06"), 0, "", {}},
      {"TIMESTAMP year 0", SQL_C_TYPE_TIMESTAMP, TIMESTAMP, 37, 0, 0, timestamp(0, 2, 3, 4, 5, 6, 0), 26, {}, 30121,
       "22008", {"30121"}},
  };
  // The rows for dates and times differ in what may be dropped. A timestamp put into DATE warns
  // unless its time is midnight, and one put into TIME drops the date silently. Nanoseconds from a
  // structure are cut to microseconds in a TIMESTAMP of 26 but refused with 30125 in a CHAR of 26,
  // and text with a seventh nonzero place is refused even for TIMESTAMP.
  for (const ParamCase& c : cases) run(c);
}

// This case stands outside the table because its result depends on the day it runs. A time has no
// date of its own, so the conversion supplies the current one and a fraction of six zeros.
TEST_F(ParamConversion, TimeIntoTimestampTakesTodaysDate) {
  DESCRIPTOR_RECORD app, host;
  host.ccsid = 37;
  Bytes value = time(10, 30, 0);
  Bytes field(26);
  uint64_t returned = 0;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The expected day is the local one; a day taken from UTC would differ for part of each day in
  // most time zones.
  localtime_r(&now, &local);
  // Ten characters of the date and the NUL.
  char today[11];
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  // The C type and host type go in as arguments, so the records stay at their defaults apart from
  // the host's ccsid, 37, which makes the field EBCDIC. The value is 6 bytes long: three 16-bit
  // numbers for hour, minute and second.
  ASSERT_EQ(convertParameterValue(&context, SQL_C_TYPE_TIME, kHostTypeTimestamp, value.data(), field.data(), 6, 26, &app,
                                  &host, &returned),
            0u);
  // Date, hyphen and time with six places come to 26 characters, so the field is filled exactly
  // and no blanks follow.
  EXPECT_EQ(field, eb(std::string(today) + "-10.30.00.000000"));
}

}  // namespace
