// Bound fetch with the short conversion roads against the general road:
// a result of integers (plain and scaled), packed decimals, text in EBCDIC,
// national, Katakana and mixed CCSIDs, CHAR, dates, timestamps and NULLs,
// fetched in rowsets that span the ends of capped blocks, into buffers
// that cut the text and columns without an indicator. Every rowset must leave the same
// buffers, lengths, indicators, row statuses, rows fetched, answers and
// diagnostics whichever road its values took.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/shortcuts.h"
#include "tests/unit/statement/fetch_fixture.h"

using namespace fetchtest;

namespace {

constexpr uint16_t kFetch = 0x180B;
constexpr uint16_t kOpenFetch = 0x180E;

Cell bigEndian(uint64_t v, size_t width) {
  Bytes b(width);
  for (size_t i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
  return {b};
}

// A packed DECIMAL(15,2) of random digits and sign.
Cell packed(std::mt19937& g) {
  Bytes b(8, 0);
  const int zeros = static_cast<int>(g() % 16);
  for (int k = 0; k < 15; ++k) {
    const uint8_t d = k < zeros ? 0 : static_cast<uint8_t>(g() % 10);
    b[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? d << 4 : d);
  }
  b[7] |= g() % 3 == 0 ? 0x0D : 0x0C;
  return {b};
}

// Text of letters and digits, now and then a byte outside ASCII of the
// CCSID, as a VARCHAR(capacity) with its prefix or as a CHAR padded with
// blanks.
Bytes text(std::mt19937& g, size_t n) {
  Bytes t(n);
  for (uint8_t& b : t) {
    static const uint8_t kCommon[] = {0xC1, 0xC5, 0xD4, 0xE2, 0xE9, 0x81, 0x85, 0x94, 0xA2, 0xF0, 0xF5, 0x40};
    b = g() % 9 == 0 ? static_cast<uint8_t>(0x41 + g() % 0xBE) : kCommon[g() % sizeof kCommon];
  }
  return t;
}
Cell varying(std::mt19937& g, uint32_t capacity) {
  Bytes t = text(g, g() % (capacity + 1));
  Bytes b(2 + capacity, 0);
  wire::put16(b.data(), static_cast<uint16_t>(t.size()));
  std::copy(t.begin(), t.end(), b.begin() + 2);
  return {b};
}
Cell fixed(std::mt19937& g, uint32_t length) {
  Bytes t = text(g, g() % (length + 1));
  t.resize(length, 0x40);
  return {t};
}
// Mixed text: single bytes and a double-byte run between shift-out and
// shift-in.
Cell mixed(std::mt19937& g, uint32_t capacity) {
  Bytes t = text(g, g() % 4);
  if (g() % 2) {
    t.push_back(0x0E);
    t.push_back(0x4C);
    t.push_back(0x41);
    t.push_back(0x0F);
  }
  if (t.size() > capacity) t.resize(capacity);
  Bytes b(2 + capacity, 0);
  wire::put16(b.data(), static_cast<uint16_t>(t.size()));
  std::copy(t.begin(), t.end(), b.begin() + 2);
  return {b};
}
Cell isoDate(std::mt19937& g) {
  char s[11];
  std::snprintf(s, sizeof s, "%04u-%02u-%02u", static_cast<unsigned>(1900 + g() % 200),
                static_cast<unsigned>(1 + g() % 12), static_cast<unsigned>(1 + g() % 28));
  return {formats::ebcdic(s)};
}
Cell timestamp(std::mt19937& g) {
  char s[27];
  std::snprintf(s, sizeof s, "%04u-%02u-%02u-%02u.%02u.%02u.%06u", static_cast<unsigned>(1900 + g() % 200),
                static_cast<unsigned>(1 + g() % 12), static_cast<unsigned>(1 + g() % 28),
                static_cast<unsigned>(g() % 24), static_cast<unsigned>(g() % 60), static_cast<unsigned>(g() % 60),
                static_cast<unsigned>(g() % 1000000));
  return {formats::ebcdic(s)};
}

std::vector<Field> columns() {
  return {
      {501, 2, "S"},                   // SMALLINT, bound without an indicator
      {497, 4, "I"},                   // INTEGER
      {497, 4, "J", 2, 9},             // INTEGER, scale 2
      {493, 8, "B"},                   // BIGINT
      {485, 8, "D", 2, 15},            // DECIMAL(15,2)
      {449, 14, "V"},                  // VARCHAR(12), CCSID 37
      {453, 6, "C", 0, 0, 273},        // CHAR(6), CCSID 273
      {449, 10, "K", 0, 0, 290},       // VARCHAR(8), CCSID 290
      {449, 10, "M", 0, 0, 937},       // VARCHAR(8), mixed
      {385, 10, "T"},                  // DATE
      {393, 26, "Z"},                  // TIMESTAMP
      {449, 8, "W", 0, 0, 500},        // VARCHAR(6), CCSID 500, bound without an indicator too
  };
}

std::vector<std::vector<Cell>> randomRows(std::mt19937& g, int n) {
  std::vector<std::vector<Cell>> out;
  for (int r = 0; r < n; ++r) {
    std::vector<Cell> row = {bigEndian(g() % 65536, 2), bigEndian(g(), 4),          bigEndian(g(), 4),
                             bigEndian((uint64_t{g()} << 32) | g(), 8), packed(g), varying(g, 12),
                             fixed(g, 6),                              varying(g, 8), mixed(g, 8),
                             isoDate(g),                               timestamp(g),
                             varying(g, 6)};
    const std::vector<Field> f = columns();
    for (size_t c = 0; c < row.size(); ++c)
      if (g() % 7 == 0 && c + 1 < row.size()) row[c] = nullOf(f[c].length);
    out.push_back(row);
  }
  // Two rows, one of them at a block's end, whose unindicated column is
  // NULL.
  for (int r : {4, 13})
    if (r < n) out[static_cast<size_t>(r)].back() = nullOf(columns().back().length);
  return out;
}

Bytes rowBlock(const std::vector<std::vector<Cell>>& rows) { return block(rows, formats::recordLengthOf(columns())); }

// The application's buffers of a rowset of up to 10 rows.
struct Buffers {
  int16_t s[10];
  int32_t i[10];
  char j[10][7];
  int64_t b[10];
  SQL_NUMERIC_STRUCT d[10];
  char v[10][8];
  SQLWCHAR c[10][5];
  char k[10][20];
  SQLWCHAR m[10][12];
  SQL_DATE_STRUCT t[10];
  SQL_TIMESTAMP_STRUCT z[10];
  char w[10][10];
  int64_t indicators[11][10];
  int64_t lengths[10];
  int64_t numericLengths[10];
  int64_t shortLengths[10];
};

// What a fetch left: its answer, the rows, the statuses, every byte of the
// buffers, and the diagnostics.
struct Outcome {
  int rc = 0;
  uint64_t fetched = 0;
  std::vector<uint16_t> status;
  Bytes buffers;
  std::vector<std::string> diagnostics;
  bool operator==(const Outcome&) const = default;
};

class FetchRoads : public FetchTest {
 protected:
  void TearDown() override {
    setFetchShortcuts(true);
    FetchTest::TearDown();
  }

  std::vector<Outcome> fetchAll(bool shortcuts, uint32_t rowsetSize, const std::vector<Bytes>& blocks) {
    setFetchShortcuts(shortcuts);
    uint32_t id = 0;
    stmt = std::make_unique<STATEMENT_INFO>(k.conn, &id);
    script.requests.clear();
    for (size_t i = 1; i < blocks.size(); ++i)
      script.push(reply(kFetch, i + 1 == blocks.size() ? 2 : 0, i + 1 == blocks.size() ? 700 : 0, {blocks[i]}));
    openQuery(columns(), reply(kOpenFetch, 0, 0, {blocks[0]}));
    rowset(rowsetSize);
    uint16_t status[10];
    uint64_t fetched = 0;
    stmt->ird.arrayStatusPtr = status;
    stmt->ird.rowsProcessedPtr = &fetched;
    Buffers buf;
    std::memset(&buf, 0x5A, sizeof buf);
    auto ind = [&](int c) { return &buf.indicators[c][0]; };
    // A length buffer and no indicator: a NULL fails its row.
    EXPECT_EQ(call([&] {
                return setRec(stmt->activeArd, 1, SQL_C_SSHORT, 0, 2, 0, 0, buf.s, buf.shortLengths, nullptr);
              }),
              SQL_SUCCESS);
    EXPECT_EQ(bind(2, SQL_C_SLONG, buf.i, 4, ind(1)), SQL_SUCCESS);
    EXPECT_EQ(bind(3, SQL_C_CHAR, buf.j, 7, ind(2)), SQL_SUCCESS);
    EXPECT_EQ(bind(4, SQL_C_SBIGINT, buf.b, 8, ind(3)), SQL_SUCCESS);
    // Separate length and indicator buffers, here and for column 9.
    EXPECT_EQ(call([&] {
                return setRec(stmt->activeArd, 5, SQL_C_NUMERIC, 0, sizeof(SQL_NUMERIC_STRUCT), 15, 2, buf.d,
                              buf.numericLengths, ind(4));
              }),
              SQL_SUCCESS);
    EXPECT_EQ(bind(6, SQL_C_CHAR, buf.v, 8, ind(5)), SQL_SUCCESS);
    EXPECT_EQ(bind(7, SQL_C_WCHAR, buf.c, sizeof buf.c[0], ind(6)), SQL_SUCCESS);
    EXPECT_EQ(bind(8, SQL_C_CHAR, buf.k, sizeof buf.k[0], ind(7)), SQL_SUCCESS);
    // Separate length and indicator buffers.
    EXPECT_EQ(call([&] {
                return setRec(stmt->activeArd, 9, SQL_C_WCHAR, 0, sizeof buf.m[0], 0, 0, buf.m, buf.lengths, ind(8));
              }),
              SQL_SUCCESS);
    EXPECT_EQ(bind(10, SQL_C_TYPE_DATE, buf.t, sizeof buf.t[0], ind(9)), SQL_SUCCESS);
    EXPECT_EQ(bind(11, SQL_C_TYPE_TIMESTAMP, buf.z, sizeof buf.z[0], ind(10)), SQL_SUCCESS);
    EXPECT_EQ(bind(12, SQL_C_CHAR, buf.w, sizeof buf.w[0], nullptr), SQL_SUCCESS);

    std::vector<Outcome> out;
    for (int n = 0; n < 40; ++n) {
      std::memset(status, 0x33, sizeof status);
      Outcome o;
      o.rc = fetch();
      o.fetched = fetched;
      o.status.assign(status, status + 10);
      o.buffers.assign(reinterpret_cast<uint8_t*>(&buf), reinterpret_cast<uint8_t*>(&buf) + sizeof buf);
      for (size_t i = 0; i < stmt->diag.count(); ++i) {
        const ERROR_INFO& e = *stmt->diag.records[i];
        const std::string t(e.text.view());
        o.diagnostics.push_back(std::string(e.sqlstate) + " " + std::to_string(e.native) + " row " +
                                std::to_string(e.row) + " column " + std::to_string(e.column) + " " +
                                t);
      }
      out.push_back(o);
      if (o.rc == SQL_NO_DATA) break;
    }
    setFetchShortcuts(true);
    return out;
  }
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{rc " << o.rc << ", fetched " << o.fetched << ", status";
  for (uint16_t s : o.status) *os << " " << s;
  for (const std::string& d : o.diagnostics) *os << ", " << d;
  *os << "}";
}

TEST_F(FetchRoads, EveryRowsetIsTheSameOnTheShortRoadsAsOnTheGeneralOne) {
  std::mt19937 g(4242);
  for (int round = 0; round < 6; ++round) {
    // 23 rows in blocks of 7, 7, 7 and 2, or in blocks of random sizes.
    std::vector<Bytes> blocks;
    const std::vector<std::vector<Cell>> rows = randomRows(g, 23);
    size_t at = 0;
    while (at < rows.size()) {
      const size_t n = round < 2 ? 7 : 1 + g() % 9;
      const size_t end = std::min(rows.size(), at + n);
      blocks.push_back(rowBlock({rows.begin() + static_cast<ptrdiff_t>(at), rows.begin() + static_cast<ptrdiff_t>(end)}));
      at = end;
    }
    for (uint32_t rowsetSize : {1u, 3u, 10u}) {
      const std::vector<Outcome> general = fetchAll(false, rowsetSize, blocks);
      const std::vector<Outcome> shortcuts = fetchAll(true, rowsetSize, blocks);
      ASSERT_EQ(shortcuts.size(), general.size()) << "round " << round << " rowset " << rowsetSize;
      for (size_t i = 0; i < general.size(); ++i) {
        ASSERT_EQ(shortcuts[i], general[i]) << "round " << round << " rowset " << rowsetSize << " fetch " << i;
      }
      EXPECT_EQ(general.back().rc, SQL_NO_DATA);
      // Somewhere the text was cut and a NULL found no indicator.
      bool cut = false, noIndicator = false;
      for (const Outcome& o : general)
        for (const std::string& d : o.diagnostics) {
          cut |= d.rfind("01004", 0) == 0;
          noIndicator |= d.rfind("22002", 0) == 0;
        }
      EXPECT_TRUE(cut && noIndicator) << "round " << round;
    }
  }
}

}  // namespace
