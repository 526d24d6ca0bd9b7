// The parameters of an execution without a host: validation, the field
// descriptions of the marker descriptor, the rows of the data block and
// its size, values measured within their buffers, and the pieces of data
// at execution.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/convtypes.h"
#include "host/wire/wire.h"
#include "statement/odbcexec.h"
#include "statement/sqlclassify.h"
#include "tests/unit/statement/desc_fixture.h"

using desctest::Bytes;

namespace {

class Params : public desctest::Descriptors {
 protected:
  void SetUp() override {
    conn.serverLevel = stmt.serverLevel = 54;
    stmt.statementType = kStmtTypeInsert;
    stmt.state = kStmtPrepared;
  }
  // Marker n as the host described it.
  DESCRIPTOR_RECORD* marker(uint32_t n, uint16_t hostType, uint32_t hostLength, int16_t sqlType,
                            uint16_t ccsid = 37) {
    if (stmt.ipd.columns.count < n) {
      EXPECT_EQ(setCount(&stmt.ipd, n, &stmt.diag), 0u);
    }
    stmt.markerCount = std::max(stmt.markerCount, n);
    DESCRIPTOR_RECORD* r = stmt.ipd.columns.at(n);
    r->hostType = hostType;
    r->hostLength = hostLength;
    r->type = sqlType;
    r->ccsid = ccsid;
    r->parameterType = SQL_PARAM_INPUT;
    return r;
  }
  uint32_t bind(uint32_t n, int16_t cType, int16_t sqlType, void* value, int64_t bufferLength, int64_t* indicator) {
    uint32_t rc = bindParam(&stmt, n, SQL_PARAM_INPUT, cType, sqlType, 0, 0, value, bufferLength, indicator);
    // Binding keeps the host's description; the test's SQL type stands.
    stmt.ipd.columns.at(n)->type = sqlType;
    return rc;
  }
  // The field descriptions of every parameter.
  Bytes fields() {
    Bytes out(64 * parameterCount(stmt));
    EXPECT_EQ(buildParamMarkerFormat(stmt, out.data()), 0u);
    return out;
  }
  // The data block of the statement's array: indicators, then rows.
  Bytes block(uint32_t rows) {
    const uint32_t count = parameterCount(stmt);
    Bytes out(uint64_t{2} * rows * count + uint64_t{stmt.recordLength} * rows);
    last = setParamValues(stmt, out.data(), out.data() + uint64_t{2} * rows * count);
    return out;
  }
  uint32_t last = 0;
};

}  // namespace

TEST_F(Params, DataBlockSizeIsCountedInSixtyFourBits) {
  EXPECT_EQ(paramDataBlockSize(4, 1, 3), 38u);  // one INTEGER, three rows
  // 32767 rows of 200 000 bytes would wrap 32 bits.
  EXPECT_EQ(paramDataBlockSize(200000, 1, 32767), (200000ull + 2) * 32767 + 20);
  // Such a block is refused before anything is sent (the statement has no
  // conversation: a send would fail otherwise).
  marker(1, kHostTypeVarchar, 200000, SQL_VARCHAR);
  char value[4] = "abc";
  int64_t length = 3;
  ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, value, 4, &length), 0u);
  stmt.markerDescriptorCreated = 1;
  stmt.recordLength = 200002;
  stmt.activeApd->arraySize = 32767;
  EXPECT_EQ(execute(stmt), 30027u);
  EXPECT_EQ(takeState(), "HY001");
  EXPECT_EQ(stmt.paramDataSize, 0u);
}

TEST_F(Params, FieldDescriptionsInDeclaredAndDataLengthModes) {
  struct Case {
    uint16_t hostType;
    uint32_t hostLength;
    int16_t sqlType;
    int16_t cType;
    uint32_t debug;
    uint32_t arraySize;
    uint32_t fieldLength;  // first execution
    uint32_t again;        // second execution, the same value
    bool resent;           // the descriptor goes again each time
    uint16_t typeSent;
  } cases[] = {
      // Long varying fields follow the data once 500 bytes or more were
      // described: abc travels in a field of 5.
      {kHostTypeVarchar, 1000, SQL_VARCHAR, SQL_C_CHAR, 0, 1, 5, 5, true, 449},
      {kHostTypeVarchar, 1000, SQL_VARCHAR, SQL_C_CHAR, 0x40, 1, 1002, 1002, false, 449},
      {kHostTypeVarchar, 100, SQL_VARCHAR, SQL_C_CHAR, 0, 1, 102, 102, false, 449},
      // An array keeps the declared length.
      {kHostTypeVarchar, 1000, SQL_VARCHAR, SQL_C_CHAR, 0, 3, 1002, 1002, false, 449},
      {kHostTypeClob, 2000, SQL_LONGVARCHAR, SQL_C_CHAR, 0, 1, 7, 7, true, 409},
      {kHostTypeChar, 10, SQL_CHAR, SQL_C_CHAR, 0, 1, 10, 10, false, 453},
      {kHostTypeInteger, 4, SQL_INTEGER, SQL_C_SLONG, 0, 1, 4, 4, false, 497},
      // A DATE marker bound as SQL_CHAR is described as CHAR.
      {kHostTypeDate, 10, SQL_CHAR, SQL_C_CHAR, 0, 1, 10, 10, false, 453},
      {kHostTypeTimestamp, 26, SQL_VARCHAR, SQL_C_CHAR, 0, 1, 28, 28, false, 449},
      {kHostTypeBlobLocator, 64, SQL_LONGVARBINARY, SQL_C_BINARY, 0, 1, 4, 4, false, 961},
  };
  for (const Case& c : cases) {
    conn.options.debug = c.debug;
    DESCRIPTOR_RECORD* r = marker(1, c.hostType, c.hostLength, c.sqlType);
    r->nullable = 1;
    r->savedMaxHostLength = 0;
    char value[16] = "abc";
    int64_t lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    ASSERT_EQ(bind(1, c.cType, c.sqlType, value, 16, lengths), 0u);
    stmt.activeApd->arraySize = c.arraySize;
    for (uint32_t time = 0; time < 2; ++time) {
      stmt.markerDescriptorCreated = 1;
      if (!(c.debug & 0x40)) applySavedMaximumLengths(stmt);
      EXPECT_EQ(stmt.markerDescriptorCreated == 0, c.resent) << c.hostType << " " << c.hostLength;
      Bytes d = fields();
      EXPECT_EQ(wire::get16(d.data()), 64);
      EXPECT_EQ(wire::get16(d.data() + 2), c.typeSent) << c.hostType;
      EXPECT_EQ(wire::get32(d.data() + 4), time ? c.again : c.fieldLength) << c.hostType << " " << c.hostLength;
      EXPECT_EQ(d[14], 0xF0);
      EXPECT_EQ(stmt.recordLength, time ? c.again : c.fieldLength);
    }
  }
}

TEST_F(Params, RowsOfTheDataBlockColumnAndRowWise) {
  marker(1, kHostTypeInteger, 4, SQL_INTEGER);
  marker(2, kHostTypeVarchar, 8, SQL_VARCHAR);
  struct Row {
    int32_t id;
    int64_t idIndicator;
    char name[8];
    int64_t nameLength;
  };
  Row rows[3] = {{7, 0, "ab", 2}, {-1, SQL_NULL_DATA, "", 0}, {258, 0, "xyz", SQL_NTS}};
  const Bytes expectedIndicators = {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  const Bytes expectedRows = {0,    0,    0,    7, 0, 2, 0x81, 0x82, 0,    0,    0, 0, 0, 0,  // row 1
                              0,    0,    0,    0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 0,  // row 2: id NULL
                              0,    0,    1,    2, 0, 3, 0xA7, 0xA8, 0xA9, 0,    0, 0, 0, 0};
  for (bool rowWise : {false, true}) {
    int32_t ids[3] = {7, -1, 258};
    int64_t idIndicators[3] = {0, SQL_NULL_DATA, 0};
    char names[3][8] = {"ab", "", "xyz"};
    int64_t nameLengths[3] = {2, 0, SQL_NTS};
    if (rowWise) {
      ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &rows[0].id, 0, &rows[0].idIndicator), 0u);
      ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_VARCHAR, rows[0].name, 8, &rows[0].nameLength), 0u);
      stmt.activeApd->bindType = sizeof(Row);
    } else {
      ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, ids, 0, idIndicators), 0u);
      ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_VARCHAR, names, 8, nameLengths), 0u);
      stmt.activeApd->bindType = 0;
    }
    stmt.activeApd->arraySize = 3;
    uint64_t processed = 0;
    stmt.activeIpd->rowsProcessedPtr = &processed;
    ASSERT_EQ(validateParameters(stmt), 0u);
    fields();
    EXPECT_EQ(stmt.recordLength, 14u);
    Bytes b = block(3);
    ASSERT_EQ(last, 0u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 12), expectedIndicators) << rowWise;
    EXPECT_EQ(Bytes(b.begin() + 12, b.end()), expectedRows) << rowWise;
    EXPECT_EQ(processed, 3u);
  }
}

// Text without a terminator and without a length is measured within the
// buffer the application gave, never past it.
TEST_F(Params, UnterminatedTextIsBoundedByItsBuffer) {
  DESCRIPTOR_RECORD a;
  const char narrow[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  const char16_t wide[3] = {u'x', u'y', u'z'};
  struct Case {
    int16_t cType;
    const void* data;
    int64_t bufferLength;
    uint64_t length;
  } cases[] = {{SQL_C_CHAR, narrow, 6, 6}, {SQL_C_CHAR, narrow, 4, 4},   {SQL_C_BINARY, narrow, 6, 6},
               {SQL_C_WCHAR, wide, 6, 6},  {SQL_C_WCHAR, wide, 5, 4}};
  for (const Case& c : cases) {
    a.type = c.cType;
    a.iOctetLength_ = c.bufferLength;
    a.piOctetLengthPtr_ = nullptr;
    uint64_t length = 99;
    EXPECT_TRUE(setLenBasedOffIndPtr(a, &length, 0, c.data, 0, 0));
    EXPECT_EQ(length, c.length) << c.cType << " " << c.bufferLength;
  }
  // An explicit length is the length; a negative one other than SQL_NTS
  // is not a length.
  int64_t given = 3;
  a.type = SQL_C_CHAR;
  a.piOctetLengthPtr_ = &given;
  uint64_t length = 0;
  EXPECT_TRUE(setLenBasedOffIndPtr(a, &length, 0, narrow, 0, 0));
  EXPECT_EQ(length, 3u);
  given = SQL_DATA_AT_EXEC;
  EXPECT_FALSE(setLenBasedOffIndPtr(a, &length, 0, narrow, 0, 0));
  a.type = SQL_C_SLONG;
  EXPECT_FALSE(setLenBasedOffIndPtr(a, &length, 0, narrow, 0, 0));
}

TEST_F(Params, ValidationRefusals) {
  struct Case {
    int64_t indicator;
    uint32_t arraySize;
    uint8_t level;
    bool bound;
    const char* state;
  } cases[] = {
      {0, 1, 54, false, "07002"},
      {SQL_DATA_AT_EXEC, 2, 54, true, "HYC00"},
      {SQL_LEN_DATA_AT_EXEC(10), 2, 54, true, "HYC00"},
      {SQL_DEFAULT_PARAM, 1, 54, true, "07S01"},
      {SQL_COLUMN_IGNORE, 1, 54, true, "07009"},
      {SQL_DEFAULT_PARAM, 1, 55, true, ""},
      {-4, 1, 54, true, "HY090"},
      {-99, 1, 54, true, "HY090"},
      {SQL_NTS, 1, 54, true, ""},
  };
  for (const Case& c : cases) {
    conn.serverLevel = stmt.serverLevel = c.level;
    marker(1, kHostTypeVarchar, 10, SQL_VARCHAR);
    char value[4] = "ab";
    int64_t indicators[2] = {c.indicator, c.indicator};
    if (c.bound) {
      ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, value, 4, indicators), 0u);
    } else {
      ASSERT_EQ(setCount(stmt.activeApd, 1, &stmt.diag), 0u);
      stmt.activeApd->columns.at(1)->flags = 0;
    }
    stmt.activeApd->arraySize = c.arraySize;
    validateParameters(stmt);
    EXPECT_EQ(takeState(), c.state) << c.indicator << " " << c.arraySize;
    clearErrors(&stmt.diag);
  }
  // More markers than bound parameters.
  marker(2, kHostTypeInteger, 4, SQL_INTEGER);
  ASSERT_EQ(setCount(stmt.activeApd, 1, &stmt.diag), 0u);
  EXPECT_EQ(validateParameters(stmt), 30007u);
  EXPECT_EQ(takeState(), "07002");
}

TEST_F(Params, PiecesOfDataAtExecution) {
  marker(1, kHostTypeVarchar, 2000, SQL_VARCHAR);
  char token[1];
  int64_t length = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, token, 0, &length), 0u);
  stmt.activeApd->arraySize = 1;
  ASSERT_EQ(validateParameters(stmt), 0u);
  EXPECT_TRUE(stmt.diag.has(kDiagNeedData));
  stmt.state = kStmtExecuted;
  stmt.dataAtExecPhase = 2;
  void* handed = nullptr;
  ASSERT_EQ(nextDataAtExecParam(stmt, &handed), 0u);
  EXPECT_EQ(handed, token);
  std::string first(600, 'a'), second(700, 'b');
  ASSERT_EQ(putData(stmt, first.data(), 600), 0u);
  ASSERT_EQ(putData(stmt, second.data(), 700), 0u);
  DESCRIPTOR_RECORD& a = *stmt.apd.columns.at(1);
  EXPECT_EQ(a.ulDataLen_, 1300u);
  EXPECT_EQ(a.iOctetLength_, 1300);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.dataBuffer.get())), first + second);
  // NULL after a piece, or a second piece of a fixed-size type, is
  // refused.
  EXPECT_EQ(putData(stmt, nullptr, SQL_NULL_DATA), 30144u);
  EXPECT_EQ(takeState(), "HY020");
  // Past 2^31 - 1 collected bytes a piece is refused before it is read
  // (the pointer covers three bytes only).
  EXPECT_EQ(putData(stmt, "xyz", 2147483647 - 1300 + 1), 30124u);
  EXPECT_EQ(takeState(), "22001");
  EXPECT_EQ(a.ulDataLen_, 1300u);

  // SQL_C_WCHAR text keeps a two-byte terminator: the NTS measure of the
  // collected value ends at its last character.
  marker(1, kHostTypeVargraphic, 100, SQL_WVARCHAR, 13488);
  ASSERT_EQ(bind(1, SQL_C_WCHAR, SQL_WVARCHAR, token, 0, &length), 0u);
  ASSERT_EQ(validateParameters(stmt), 0u);
  stmt.dataAtExecPhase = 2;
  ASSERT_EQ(nextDataAtExecParam(stmt, &handed), 0u);
  const char16_t piece[] = {0x0141, 0x4100};  // bytes 41 01 00 41: no zero unit
  ASSERT_EQ(putData(stmt, piece, 4), 0u);
  const uint8_t* collected = stmt.apd.columns.at(1)->dataBuffer.get();
  EXPECT_EQ(std::memcmp(collected, piece, 4), 0);
  EXPECT_EQ(collected[4], 0);
  EXPECT_EQ(collected[5], 0);
  uint64_t measured = 0;
  DESCRIPTOR_RECORD probe;
  probe.type = SQL_C_WCHAR;
  EXPECT_TRUE(setLenBasedOffIndPtr(probe, &measured, 0, collected, 0, 0));
  EXPECT_EQ(measured, 4u);
}
