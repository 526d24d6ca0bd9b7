// LOB values of many megabytes through locators, through the Driver
// Manager against the simulator with MaxFieldLength at its default (32 KB):
// written in pieces at data at execution and from bound buffers, read back
// with SQLGetData in pieces and through bound columns, and the host's
// refusals of a locator.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/dm/fetch_support.h"

namespace {

using fetchdm::wide;

// A text of about `bytes` UTF-8 bytes with characters outside ASCII that
// CCSID 37 also holds.
std::string latinText(size_t bytes) {
  static const std::string unit = "Grüße café ñandú 0123456789 ";
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}
// 1M UTF-16 units: groups of 'a', 'é' and U+1D11E (a pair), so that a
// piece of a multiple of four units never splits the pair.
std::u16string wideText(size_t units) {
  std::u16string out;
  out.reserve(units);
  while (out.size() < units) out += u"a\u00E9\U0001D11E";
  out.resize(units);
  return out;
}
std::vector<uint8_t> blobBytes(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return out;
}

class LobLocators : public fetchdm::FetchDm {
 protected:
  // The host's own SQLSTATEs, from the SQLCA of its refusals.
  std::string connectMore() const override { return "CCSID=1208;VEXSQLStates=1;"; }

  void makeTable() {
    run("CREATE TABLE LOBS (ID INTEGER NOT NULL, C1208 CLOB(10M) CCSID 1208, C37 CLOB(10M) CCSID 37, "
        "B BLOB(10M), D DBCLOB(2M) CCSID 1200)");
  }
  // The write events of the simulator's locators, in order.
  std::vector<zeltest::Json> lobEvents(const std::string& action) const {
    std::vector<zeltest::Json> out;
    for (const zeltest::Json& e : sim.events("lob"))
      if (e["action"].str() == action) out.push_back(e);
    return out;
  }

  // Sends `bytes` of `data` for the current data-at-execution parameter in
  // pieces of `piece` bytes.
  void putPieces(const void* data, size_t bytes, size_t piece) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t at = 0; at < bytes; at += piece) {
      const size_t n = std::min(piece, bytes - at);
      ASSERT_EQ(SQLPutData(stmt, const_cast<uint8_t*>(p + at), static_cast<SQLLEN>(n)), SQL_SUCCESS) << state();
    }
  }

  // Reads column 1 of the current row with SQLGetData in pieces of
  // `buffer` bytes; every piece but the last answers 01004 with the
  // remaining length, the last SQL_SUCCESS, the next SQL_NO_DATA.
  std::string readPieces(SQLSMALLINT cType, size_t buffer, std::vector<SQLLEN>* indicators = nullptr) {
    std::string joined;
    std::vector<char> b(buffer);
    const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
    for (int guard = 0; guard < 100000; ++guard) {
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(stmt, 1, cType, b.data(), static_cast<SQLLEN>(buffer), &ind);
      if (rc == SQL_NO_DATA) return joined;
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << state();
      if (!SQL_SUCCEEDED(rc)) return joined;
      if (indicators) indicators->push_back(ind);
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(state(), "01004");
        // The piece filled what the buffer holds as whole characters.
        size_t n = buffer - terminator;
        if (cType == SQL_C_CHAR) n = std::strlen(b.data());
        else if (cType == SQL_C_WCHAR) {
          size_t units = 0;
          while (units * 2 + 1 < buffer && (b[units * 2] | b[units * 2 + 1]) != 0) ++units;
          n = units * 2;
        }
        joined.append(b.data(), n);
      } else {
        joined.append(b.data(), static_cast<size_t>(ind));
        EXPECT_EQ(SQLGetData(stmt, 1, cType, b.data(), static_cast<SQLLEN>(buffer), &ind), SQL_NO_DATA);
        return joined;
      }
    }
    ADD_FAILURE() << "no end";
    return joined;
  }
};

TEST_F(LobLocators, WrittenInPiecesAtDataAtExecutionAndReadBackInPieces) {
  makeTable();
  const std::string c1208 = latinText(5 * 1024 * 1024) + "€";
  const std::string c37 = latinText(5 * 1024 * 1024);
  const std::vector<uint8_t> blob = blobBytes(8 * 1024 * 1024);
  const std::u16string dbclob = wideText(1024 * 1024);

  std::u16string sql = wide("INSERT INTO LOBS VALUES (1, ?, ?, ?, ?)");
  ASSERT_EQ(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS) << state();
  SQLLEN dae[4] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 10485760, 0,
                             reinterpret_cast<SQLPOINTER>(1), 0, &dae[0]), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 10485760, 0,
                             reinterpret_cast<SQLPOINTER>(2), 0, &dae[1]), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 10485760, 0,
                             reinterpret_cast<SQLPOINTER>(3), 0, &dae[2]), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 2097152, 0,
                             reinterpret_cast<SQLPOINTER>(4), 0, &dae[3]), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << state();
  SQLPOINTER token = nullptr;
  for (int expected = 1; expected <= 4; ++expected) {
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << state();
    ASSERT_EQ(reinterpret_cast<intptr_t>(token), expected);
    // The text is cut at 64 KB pieces; the UTF-8 converter takes pieces
    // that end inside a character only when they end the value, so the
    // 1208 column gets whole characters per piece.
    if (expected == 1) putPieces(c1208.data(), c1208.size(), 65536);
    if (expected == 2) putPieces(c37.data(), c37.size(), 65536);
    if (expected == 3) putPieces(blob.data(), blob.size(), 65536);
    if (expected == 4) putPieces(dbclob.data(), dbclob.size() * 2, 65536);
  }
  const size_t writesBefore = lobEvents("write").size();
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << state();
  // Nothing is written again at the execution.
  EXPECT_EQ(lobEvents("write").size(), writesBefore);

  // The DBCLOB's pieces go at offsets in characters.
  std::vector<int64_t> dbclobOffsets;
  for (const zeltest::Json& e : lobEvents("write"))
    if (e["offset"].num() % 32768 == 0 && e["length"].num() == 32768) dbclobOffsets.push_back(e["offset"].num());
  EXPECT_GE(dbclobOffsets.size(), 30u);
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

  struct {
    const char* column;
    SQLSMALLINT cType;
    std::string expected;
  } cases[] = {
      {"C1208", SQL_C_CHAR, c1208},
      {"C37", SQL_C_CHAR, c37},
      {"B", SQL_C_BINARY, std::string(blob.begin(), blob.end())},
      {"D", SQL_C_WCHAR, std::string(reinterpret_cast<const char*>(dbclob.data()), dbclob.size() * 2)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.column);
    const size_t readsBefore = lobEvents("read").size();
    ASSERT_EQ(exec(std::string("SELECT ") + k.column + " FROM LOBS WHERE ID = 1"), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
    std::vector<SQLLEN> indicators;
    const std::string got = readPieces(k.cType, 65536, &indicators);
    EXPECT_EQ(got.size(), k.expected.size());
    EXPECT_TRUE(got == k.expected);
    // Each piece reports what was left before it, falling piece by piece.
    for (size_t i = 1; i < indicators.size(); ++i) EXPECT_LT(indicators[i], indicators[i - 1]);
    if (k.cType == SQL_C_BINARY) {
      ASSERT_FALSE(indicators.empty());
      EXPECT_EQ(indicators[0], static_cast<SQLLEN>(blob.size()));
      // The retrieve offsets step by the buffer's 65536 bytes.
      std::vector<zeltest::Json> reads = lobEvents("read");
      ASSERT_GT(reads.size(), readsBefore + 2);
      EXPECT_EQ(reads[readsBefore]["offset"].num(), 0);
      EXPECT_EQ(reads[readsBefore + 1]["offset"].num(), 65536);
    }
    if (k.cType == SQL_C_CHAR && std::string(k.column) == "C1208") {
      std::vector<zeltest::Json> reads = lobEvents("read");
      ASSERT_GT(reads.size(), readsBefore + 2);
      EXPECT_EQ(reads[readsBefore]["offset"].num(), 0);
      EXPECT_EQ(reads[readsBefore + 1]["offset"].num(), 65535);
    }
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  }
}

TEST_F(LobLocators, ABoundBlobParameterIsWrittenOnceBeforeTheExecute) {
  makeTable();
  std::u16string sql = wide("INSERT INTO LOBS (ID, B) VALUES (2, ?)");
  ASSERT_EQ(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS) << state();
  uint8_t value[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  SQLLEN length = 10;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 10485760, 0, value,
                             sizeof value, &length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
  std::vector<zeltest::Json> writes = lobEvents("write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["offset"].num(), 0);
  EXPECT_EQ(writes[0]["length"].num(), 10);
  std::vector<zeltest::Json> in = sim.frames("in", "0x1817");
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);

  ASSERT_EQ(exec("SELECT B FROM LOBS WHERE ID = 2"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  uint8_t back[32] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, back, sizeof back, &ind), SQL_SUCCESS) << state();
  ASSERT_EQ(ind, 10);
  EXPECT_EQ(std::memcmp(back, value, 10), 0);
}

TEST_F(LobLocators, AOneColumnLobIsReadWholeWhenItsLengthIsAsked) {
  makeTable();
  const std::vector<uint8_t> blob = blobBytes(3 * 1024 * 1024 + 17);
  std::u16string sql = wide("INSERT INTO LOBS (ID, B) VALUES (3, ?)");
  ASSERT_EQ(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS) << state();
  SQLLEN length = static_cast<SQLLEN>(blob.size());
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 10485760, 0,
                             const_cast<uint8_t*>(blob.data()), length, &length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);

  ASSERT_EQ(exec("SELECT B FROM LOBS WHERE ID = 3"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  uint8_t none = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, &none, 0, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  EXPECT_EQ(ind, static_cast<SQLLEN>(blob.size()));
  const size_t reads = lobEvents("read").size();
  std::vector<uint8_t> back(blob.size() + 16);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, back.data(), static_cast<SQLLEN>(back.size()), &ind), SQL_SUCCESS)
      << state();
  ASSERT_EQ(ind, static_cast<SQLLEN>(blob.size()));
  EXPECT_EQ(std::memcmp(back.data(), blob.data(), blob.size()), 0);
  // No further request: the value was read whole with the length.
  EXPECT_EQ(lobEvents("read").size(), reads);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, back.data(), static_cast<SQLLEN>(back.size()), &ind), SQL_NO_DATA);
}

TEST_F(LobLocators, ADbclobReadAsCharReportsItsRemainingLengthInCharacters) {
  makeTable();
  const std::u16string text = wideText(40000);
  std::u16string sql = wide("INSERT INTO LOBS (ID, D) VALUES (4, ?)");
  ASSERT_EQ(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS) << state();
  SQLLEN length = static_cast<SQLLEN>(text.size() * 2);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 2097152, 0,
                             const_cast<char16_t*>(text.data()), length, &length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);

  // Two columns: no read of the whole value with the length.
  ASSERT_EQ(exec("SELECT D, ID FROM LOBS WHERE ID = 4"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char buffer[1001] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ind, 40000);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 0, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_LT(ind, 40000);
  EXPECT_GT(ind, 39000);
}

TEST_F(LobLocators, AnEmptyLobAnswersOnceWithLengthZeroThenNoData) {
  makeTable();
  run("INSERT INTO LOBS (ID, C1208) VALUES (5, '')");
  ASSERT_EQ(exec("SELECT C1208, ID FROM LOBS WHERE ID = 5"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char buffer[16] = "xxxx";
  SQLLEN ind = 99;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS) << state();
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_NO_DATA);
}

TEST_F(LobLocators, BoundLocatorColumnsFillTheirElementsRowByRow) {
  makeTable();
  run("INSERT INTO LOBS (ID, C1208) VALUES (1, 'first value'), (2, ''), (3, 'third one, longer than the rest')");
  ASSERT_EQ(exec("SELECT C1208, C1208, C1208 FROM LOBS ORDER BY ID"), SQL_SUCCESS) << state();
  ASSERT_EQ(setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 3), SQL_SUCCESS);
  char zero[3][1] = {};
  char one[3][1] = {{'x'}, {'x'}, {'x'}};
  char plenty[3][64] = {};
  SQLLEN zeroLen[3] = {}, oneLen[3] = {}, plentyLen[3] = {};
  SQLUSMALLINT status[3] = {};
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, zero, 0, zeroLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, one, 1, oneLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, plenty, 64, plentyLen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO) << state();
  ASSERT_EQ(fetched, 3u);
  const char* values[] = {"first value", "", "third one, longer than the rest"};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const SQLLEN n = static_cast<SQLLEN>(std::strlen(values[r]));
    EXPECT_EQ(zeroLen[r], n);
    EXPECT_EQ(oneLen[r], n);
    EXPECT_EQ(plentyLen[r], n);
    EXPECT_STREQ(plenty[r], values[r]);
    // No room for a character: nothing is written, the terminator of an
    // empty value aside; the element of 0 bytes is cut in every row.
    EXPECT_EQ(one[r][0], n == 0 ? 0 : 'x');
    EXPECT_EQ(status[r], SQL_ROW_SUCCESS_WITH_INFO);
  }
}

TEST_F(LobLocators, TheHostsRefusalsOfALocatorAreErrorsWithItsText) {
  makeTable();
  run("INSERT INTO LOBS (ID, C1208) VALUES (1, 'some text')");
  // A locator the host no longer knows (its cursor closed): the host's
  // refusal with its native error and message text (the retrieve reply
  // carries no SQLCA, so the SQLSTATE is the driver's for the SQLCODE).
  ASSERT_EQ(exec("SELECT C1208, ID FROM LOBS"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  bool ok = false;
  sim.control("fault 0x1816 class=1 rc=-423 sqlstate=0F001 times=1", &ok);
  ASSERT_TRUE(ok);
  char buffer[64] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_ERROR);
  ASSERT_FALSE(diag().empty());
  EXPECT_EQ(diag()[0].native, -423);
  EXPECT_NE(diag()[0].text.find("Locator"), std::string::npos) << diag()[0].text;
  // The next read goes to the host again and succeeds.
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS) << state();
  EXPECT_STREQ(buffer, "some text");

  // A write beyond the LOB's maximum: nothing is reported as written.
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  run("CREATE TABLE SMALLLOB (ID INTEGER, C CLOB(40K) CCSID 1208)");
  std::u16string sql = wide("INSERT INTO SMALLLOB VALUES (1, ?)");
  ASSERT_EQ(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS) << state();
  std::string big(50000, 'z');
  SQLLEN length = static_cast<SQLLEN>(big.size());
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 40960, 0, big.data(),
                             length, &length),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(state(), "22001");
  std::vector<dmtest::Record> records = diag();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].native, -404) << records[0].text;
  zeltest::Json rows = sim.query("SELECT COUNT(*) FROM SMALLLOB", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(rows[0][0].num(), 0);
}

}  // namespace
