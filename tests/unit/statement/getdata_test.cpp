// SQLGetData of the current row over a scripted conversation: pieces and
// their end, NULL, empty and trimmed values, fixed-size C types, numeric
// precision, UTF-16 pairs, varying prefixes that lie, variable-length rows,
// and the calls that have no row to read.
#include <cstring>

#include "tests/unit/statement/fetch_fixture.h"

using namespace fetchtest;

namespace {

// The tests script an open reply that already carries its rows, fetch, and read columns through
// getData, checking return code, SQLSTATE, indicator and delivered bytes. The cell builders
// produce fields in the host's own encoding, and oneRow joins them into a single fetched row. The
// read position in a column lasts from one getData call to the next, so the order of calls in a
// test is part of what it checks. Reopening or fetching again starts the columns over.
constexpr uint16_t kOpenFetch = 0x180E;

const std::string kLetters = "abcdefghijklmnopqrstuvwxyz";

// Pads with 0x40, the EBCDIC blank. The resize also cuts a text longer than the field, so the cell
// is exactly `length` bytes.
Cell charCell(const std::string& text, uint32_t length) {
  Bytes b = formats::ebcdic(text);
  b.resize(length, 0x40);
  return {b};
}

// A DECIMAL(15,2) field: packed, 8 bytes.
Cell packed(const std::string& digits, bool negative = false) {
  Bytes b(8, 0);
  // Takes at most 15 digits, since the subtraction is unsigned and would wrap. "12345" becomes ten
  // zeros and 12345, packed as 00 00 00 00 00 12 34 5F.
  std::string d = std::string(15 - digits.size(), '0') + digits;
  for (size_t i = 0; i < 15; ++i) {
    uint8_t v = static_cast<uint8_t>(d[i] - '0');
    // An even digit assigns the whole byte and the odd digit after it is ORed in, so the digits
    // must be handled in ascending order.
    if (i % 2 == 0) b[i / 2] = static_cast<uint8_t>(v << 4);
    else b[i / 2] |= v;
  }
  // The fifteenth digit fills only the high half of the last byte; the low half holds the sign, D
  // for negative and F for positive.
  b[7] |= negative ? 0x0D : 0x0F;
  return {b};
}

// Big-endian UTF-16 of a text, padded with blanks to `units`.
Cell graphic(const std::u16string& text, uint32_t units) {
  Bytes b;
  for (char16_t c : text) {
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
  // Only pads: a text longer than `units` keeps its full length and would no longer fit its field.
  while (b.size() < units * 2u) {
    b.push_back(0);
    b.push_back(0x20);
  }
  return {b};
}

class GetData : public FetchTest {
 protected:
  // One row of the given fields and cells, fetched.
  void oneRow(const std::vector<Field>& fields, const std::vector<Cell>& cells) {
    // The row width is the sum of the declared field lengths, so each cell must hold exactly as
    // many bytes as its field declares.
    uint32_t length = 0;
    for (const Field& f : fields) length += f.length;
    openQuery(fields, reply(kOpenFetch, 2, 700, {block({cells}, length)}));
    // A fatal assertion in a helper leaves only the helper; the calling test goes on after a
    // failed fetch.
    ASSERT_EQ(fetch(), SQL_SUCCESS);
  }
};

}  // namespace

// The indicator tells what was left before the call, not what was delivered. Ten bytes hold 9
// characters and a NUL, giving 26, 17, 8; as wide text they hold 4 characters and a two-byte NUL,
// so the count falls by 8 from 52 to 4.
TEST_F(GetData, CharacterDataComesInPiecesAndThenEnds) {
  struct Case {
    const char* what;
    int16_t cType;
    int64_t buffer;
    std::vector<int64_t> indicators;  // the pieces answered with 01004, then the last
  } cases[] = {
      {"SQL_C_CHAR, 10 bytes", SQL_C_CHAR, 10, {26, 17, 8}},
      {"SQL_C_WCHAR, 10 bytes", SQL_C_WCHAR, 10, {52, 44, 36, 28, 20, 12, 4}},
  };
  for (const Case& c : cases) {
    // The field is 42 bytes wide: a two-byte length prefix and room for 40 characters.
    oneRow({{449, 42, "V"}}, {varchar(kLetters, 40)});
    std::string got;
    for (size_t i = 0; i < c.indicators.size(); ++i) {
      uint8_t buffer[16] = {};
      int64_t ind = 0;
      const bool last = i + 1 == c.indicators.size();
      ASSERT_EQ(getData(1, c.cType, buffer, c.buffer, &ind), last ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
          << c.what << " piece " << i;
      if (!last) {
        EXPECT_EQ(state(), "01004") << c.what;
      }
      EXPECT_EQ(ind, c.indicators[i]) << c.what << " piece " << i;
      // Wide text is stepped by two, taking the low byte of each unit, which comes first on a
      // little-endian client; the letters have a zero high byte.
      for (int64_t j = 0; j < c.buffer && buffer[j]; j += c.cType == SQL_C_WCHAR ? 2 : 1) got += char(buffer[j]);
    }
    EXPECT_EQ(got, kLetters) << c.what;
    char buffer[4];
    int64_t ind = 0;
    EXPECT_EQ(getData(1, c.cType, buffer, sizeof buffer, &ind), SQL_NO_DATA) << c.what;
  }
}

// Fixed-size C types ignore the buffer length, so 0 still delivers the value. Empty and NULL
// values are also used up by one call. The DECIMAL is 123.00, which loses nothing at the default
// numeric scale of 0, and its indicator of 19 is the size of SQL_NUMERIC_STRUCT.
TEST_F(GetData, ValuesThatComeWholeEndAfterOneCall) {
  struct Case {
    const char* what;
    Field field;
    Cell cell;
    int16_t cType;
    int64_t buffer;
    int64_t indicator;
  } cases[] = {
      {"INTEGER", {497, 4, "N"}, integer(77), SQL_C_SLONG, 4, 4},
      {"INTEGER, buffer length 0", {497, 4, "N"}, integer(77), SQL_C_SLONG, 0, 4},
      {"a long VARCHAR as SQL_C_SLONG", {449, 102, "V"}, varchar("1234", 100), SQL_C_SLONG, 4, 4},
      {"an empty VARCHAR", {449, 12, "V"}, varchar("", 10), SQL_C_CHAR, 8, 0},
      {"a prefix of 0 is an empty value", {449, 12, "V"}, varchar("abc", 10, 0), SQL_C_CHAR, 8, 0},
      {"a prefix beyond the field reads the field", {449, 12, "V"}, varchar("abcdefghij", 10, 0xFFF0), SQL_C_CHAR,
       16, 10},
      {"a NULL with an indicator", {449, 12, "V"}, nullOf(12), SQL_C_CHAR, 8, SQL_NULL_DATA},
      {"DECIMAL as SQL_C_NUMERIC, buffer length 0", {485, 8, "D", 2, 15, 0}, packed("12300"), SQL_C_NUMERIC, 0, 19},
  };
  for (const Case& c : cases) {
    oneRow({c.field}, {c.cell});
    uint8_t buffer[32];
    // The filler and the odd starting indicator keep a call that writes nothing from passing as
    // one that delivered a value.
    std::memset(buffer, 0x7E, sizeof buffer);
    int64_t ind = 12345;
    EXPECT_EQ(getData(1, c.cType, buffer, c.buffer, &ind), SQL_SUCCESS) << c.what << " " << state();
    EXPECT_EQ(ind, c.indicator) << c.what;
    if (c.cType == SQL_C_SLONG && c.indicator == 4) {
      int32_t v;
      std::memcpy(&v, buffer, 4);
      EXPECT_EQ(v, c.field.hostType == 497 ? 77 : 1234) << c.what;
    }
    EXPECT_EQ(getData(1, c.cType, buffer, c.buffer, &ind), SQL_NO_DATA) << c.what;
  }
}

TEST_F(GetData, ANullWithoutAnIndicatorIs22002) {
  oneRow({{449, 12, "V"}}, {nullOf(12)});
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_ERROR);
  EXPECT_EQ(state(), "22002");
  // The buffer is terminated as an empty string even though the call fails.
  EXPECT_EQ(buffer[0], 0);
}

// A buffer length of 0 reports the full 26 bytes with 01004 but does not move the read position,
// so the second call still starts at the first letter.
TEST_F(GetData, ALengthQueryDeliversNothing) {
  oneRow({{449, 42, "V"}}, {varchar(kLetters, 40)});
  char buffer[40];
  int64_t ind = 0;
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, 0, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  EXPECT_EQ(ind, 26);
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, 26);
  EXPECT_EQ(std::string(buffer), kLetters);
}

TEST_F(GetData, TrimmedCharEndsAtItsLastCharacter) {
  for (uint8_t trim : {0, 1}) {
    k.conn->trimTrailingBlanks = trim;
    oneRow({{453, 10, "C"}}, {charCell("abc", 10)});
    char buffer[16];
    int64_t ind = 0;
    EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS) << int(trim);
    EXPECT_EQ(ind, trim ? 3 : 10);
    EXPECT_EQ(std::string(buffer), trim ? "abc" : "abc       ");
    EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_NO_DATA) << int(trim);
    // In pieces, too.
    oneRow({{453, 10, "C"}}, {charCell("abcd", 10)});
    // Three bytes hold two characters and a NUL. "ab" and then "cd" finish the trimmed value,
    // while the untrimmed one still has six blanks to deliver after the second call.
    EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, 3, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, 3, &ind), trim ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
    if (trim) {
      EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, 3, &ind), SQL_NO_DATA);
    }
  }
  k.conn->trimTrailingBlanks = 0;
}

// Without a descriptor record the target is precision 31, scale 0, so 123.45 arrives as 123. Scale
// 2 from the ARD keeps the fraction as the integer 12345. The row is opened again in between
// because the first read used up the column.
TEST_F(GetData, NumericTakesTheTypeDefaultsOrTheArdRecord) {
  oneRow({{485, 8, "D", 2, 15, 0}}, {packed("12345")});  // 123.45
  SQL_NUMERIC_STRUCT n{};
  int64_t ind = 0;
  getData(1, SQL_C_NUMERIC, &n, sizeof n, &ind);
  EXPECT_EQ(n.precision, 31);
  EXPECT_EQ(n.scale, 0);
  EXPECT_EQ(n.val[0], 123);
  EXPECT_EQ(n.sign, 1);
  // SQL_ARD_TYPE: the column's ARD record says SQL_C_NUMERIC(15,2).
  oneRow({{485, 8, "D", 2, 15, 0}}, {packed("12345")});
  // Growing the count to 1 creates the record that the next line fetches and fills in directly.
  ASSERT_EQ(setCount(stmt->activeArd, 1, &stmt->diag), 0u);
  DESCRIPTOR_RECORD* a = stmt->activeArd->columns.at(1);
  a->type = SQL_C_NUMERIC;
  a->precision = 15;
  a->scale = 2;
  n = {};
  ASSERT_EQ(getData(1, -99, &n, sizeof n, &ind), SQL_SUCCESS) << state();
  EXPECT_EQ(n.precision, 15);
  EXPECT_EQ(n.scale, 2);
  // The magnitude is stored low byte first: 12345 is 0x3039, so val starts 0x39, 0x30.
  EXPECT_EQ(n.val[0] | n.val[1] << 8, 12345);
}

// A UTF-16 value with characters beyond the BMP read at every buffer size
// that holds a pair and its terminator: no piece ends on the first half of
// a pair, and the pieces make the value.
TEST_F(GetData, UnicodePiecesNeverSplitAPair) {
  const std::u16string value = u"A\U0001D11EB\U0001F600C";
  // Six bytes are one pair and its terminator. At that size the first piece must stop after "A",
  // because the next unit would be half a pair. Odd sizes are tried as well.
  for (int64_t buffer = 6; buffer <= 16; ++buffer) {
    oneRow({{469, 20, "G", 0, 0, 1200}}, {graphic(value, 10)});
    std::u16string got;
    int rc = SQL_SUCCESS_WITH_INFO;
    // The limit of 40 ends the loop if a call keeps reporting more data without advancing.
    for (int pieces = 0; rc == SQL_SUCCESS_WITH_INFO && pieces < 40; ++pieces) {
      // Nine units are 18 bytes, more than the largest buffer length passed, so the piece is
      // terminated whatever the call writes.
      char16_t piece[9] = {};
      int64_t ind = 0;
      rc = getData(1, SQL_C_WCHAR, piece, buffer, &ind);
      ASSERT_NE(rc, SQL_ERROR) << buffer;
      std::u16string p(piece);
      if (!p.empty()) {
        EXPECT_FALSE(p.back() >= 0xD800 && p.back() <= 0xDBFF) << "buffer " << buffer;
      }
      got += p;
    }
    // The value is 7 units in a field of 10, so padding blanks may follow it and only the front is
    // compared.
    EXPECT_EQ(got.substr(0, value.size()), value) << "buffer " << buffer;
  }
}

TEST_F(GetData, OnlyARowOfItsOwnCanBeRead) {
  char buffer[8];
  int64_t ind = 0;
  // Before the first fetch.
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, rows(1, 3)));
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_ERROR);
  EXPECT_EQ(state(), "24000");
  // A rowset of two rows has no row of its own.
  rowset(2);
  // This takes rows 1 and 2 of three, which leaves row 3 for the single-row fetch below and
  // nothing for the one after it.
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_ERROR);
  EXPECT_EQ(state(), "HYC00");
  // After the end of data.
  rowset(1);
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS);
  EXPECT_EQ(fetch(), SQL_NO_DATA);
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_ERROR);
  EXPECT_EQ(state(), "24000");
  // Columns that are not there, and arguments that cannot be used.
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, rows(1, 1)));
  // A current row is needed here; without one the calls below would fail with 24000 before showing
  // their own states.
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(getData(3, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
  EXPECT_EQ(getData(0, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
  EXPECT_EQ(getData(1, SQL_C_CHAR, nullptr, sizeof buffer, &ind), SQL_ERROR);
  EXPECT_EQ(state(), "HY009");
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, -1, &ind), SQL_ERROR);
  EXPECT_EQ(state(), "HY090");
}

// Column 2 is read to its end in the first row and must be readable again in the second. Column 1
// is then read after column 2, so columns need not be taken in ascending order.
TEST_F(GetData, EachRowStartsItsColumnsAfresh) {
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, rows(1, 2)));
  char buffer[8];
  int64_t ind = 0;
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(getData(2, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS);
  EXPECT_STREQ(buffer, "R1");
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(getData(2, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS);
  EXPECT_STREQ(buffer, "R2");
  int32_t n = 0;
  EXPECT_EQ(getData(1, SQL_C_SLONG, &n, 4, &ind), SQL_SUCCESS);
  EXPECT_EQ(n, 2);
}

// Variable-length rows (reply bit 0x00010000): each varying field takes
// its prefix and its value only, a CLOB its whole width; the fields are
// found through the block's offset table.
TEST_F(GetData, VariableLengthRowsAreWalkedFieldByField) {
  const std::vector<Field> fields = {{449, 12, "V"}, {409, 8, "C"}, {497, 4, "N"}};
  auto rowOf = [](const std::string& text, const std::string& clob, int32_t n) {
    // Only the length prefix is taken from varchar here; the text follows without padding, which
    // makes the row's length depend on its text.
    Bytes r = varchar(text, 0).bytes;
    formats::append(r, formats::ebcdic(text));
    Bytes c(4, 0);
    // The CLOB has a four-byte length and is padded to its full 8 bytes, so "z" takes as much room
    // as "xy".
    wire::put32(c.data(), static_cast<uint32_t>(clob.size()));
    formats::append(c, formats::ebcdic(clob));
    c.resize(8, 0x40);
    formats::append(r, c);
    formats::append(r, integer(n).bytes);
    return r;
  };
  Bytes body(8, 0);  // ahead of the first field
  formats::append(body, rowOf("ab", "xy", 1));
  formats::append(body, rowOf("cde", "z", 2));
  Bytes open = reply(kOpenFetch, 2, 700, {formats::resultData(2, 3, 0, 0, body)});
  // The reply's flags are a big-endian word at offset 20, so bit 0x00010000 is the low bit of byte
  // 21. It must be set before the reply is handed to openQuery.
  open[21] |= 0x01;
  openQuery(fields, open);
  char text[8];
  int32_t n = 0;
  int64_t ind = 0;
  for (int32_t row = 1; row <= 2; ++row) {
    ASSERT_EQ(fetch(), SQL_SUCCESS) << row;
    EXPECT_EQ(getData(1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), row == 1 ? "ab" : "cde");
    EXPECT_EQ(getData(2, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), row == 1 ? "xy" : "z");
    EXPECT_EQ(getData(3, SQL_C_SLONG, &n, 4, &ind), SQL_SUCCESS);
    // The INTEGER lies at offset 12 in the first row (2+2+8) and 13 in the second, not at the 20
    // its declared widths give, so a right value shows the varying field was measured.
    EXPECT_EQ(n, row);
  }
}
