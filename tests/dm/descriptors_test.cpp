// Descriptors through the Driver Manager on a connection to the host
// simulator: every header and record field of the four implicit
// descriptors and of an explicit one, records, copies, attachment through
// statement attributes, and binding of columns and parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dm/dm_support.h"
#include "tests/support/testenv.h"

using dmtest::Connection;
using zeltest::HostSim;

namespace {

// A connected statement with its descriptors, and an explicit descriptor
// on the same connection.
class DmDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &exp), SQL_SUCCESS);
    ard = implicit(SQL_ATTR_APP_ROW_DESC);
    apd = implicit(SQL_ATTR_APP_PARAM_DESC);
    ird = implicit(SQL_ATTR_IMP_ROW_DESC);
    ipd = implicit(SQL_ATTR_IMP_PARAM_DESC);
  }
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_DESC, exp);
  }

  SQLHDESC implicit(SQLINTEGER attribute, SQLHSTMT s = nullptr) {
    SQLHDESC d = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(s ? s : stmt, attribute, &d, 0, nullptr), SQL_SUCCESS);
    return d;
  }
  std::string state(SQLHDESC d) { return dmtest::firstState(SQL_HANDLE_DESC, d); }
  std::string stmtState(SQLHSTMT s = nullptr) { return dmtest::firstState(SQL_HANDLE_STMT, s ? s : stmt); }

  SQLRETURN set(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, SQLLEN value) {
    return SQLSetDescFieldW(d, rec, field, reinterpret_cast<SQLPOINTER>(value), 0);
  }
  // A numeric field, sign-extended from the width the driver reports.
  SQLRETURN get(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, SQLLEN* value) {
    SQLLEN raw = 0;
    SQLINTEGER length = 0;
    SQLRETURN rc = SQLGetDescFieldW(d, rec, field, &raw, sizeof raw, &length);
    *value = length == 2 ? static_cast<int16_t>(raw) : length == 4 ? static_cast<int32_t>(raw) : raw;
    return rc;
  }
  SQLLEN value(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field) {
    SQLLEN v = -7777;
    SQLRETURN rc = get(d, rec, field, &v);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "field " << field << " of record " << rec << ": " << state(d);
    return v;
  }
  SQLLEN stmtAttr(SQLINTEGER attribute) {
    SQLLEN v = 0;
    EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &v, 0, nullptr), SQL_SUCCESS) << attribute;
    return v;
  }
  SQLRETURN setStmtAttr(SQLINTEGER attribute, SQLLEN v, SQLHSTMT s = nullptr) {
    return SQLSetStmtAttr(s ? s : stmt, attribute, reinterpret_cast<SQLPOINTER>(v), 0);
  }

  HostSim sim;
  zeltest::PrivateOdbcIni ini;
  Connection c;
  SQLHSTMT stmt = nullptr;
  SQLHDESC exp = nullptr;
  SQLHDESC ard = nullptr, apd = nullptr, ird = nullptr, ipd = nullptr;
};

// One step of the field table: a write (set) or a read (get) of a field
// of one descriptor, with its answer; a read's value is checked on success.
struct Step {
  const char* descriptor;  // ARD, APD, IRD, IPD or EXP
  bool write;
  SQLSMALLINT rec;
  SQLSMALLINT field;
  SQLLEN value;
  SQLRETURN rc;
  const char* state;
};

constexpr bool W = true;
constexpr bool R = false;
constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
constexpr SQLRETURN ERR = SQL_ERROR;
constexpr SQLRETURN NODATA = SQL_NO_DATA;

char gBuffer[64];
SQLLEN gLength;
SQLLEN gIndicator;
SQLUSMALLINT gStatus[4];
SQLLEN gOffset;
SQLULEN gProcessed;
const SQLLEN kBuffer = reinterpret_cast<SQLLEN>(gBuffer);
const SQLLEN kLength = reinterpret_cast<SQLLEN>(&gLength);
const SQLLEN kIndicator = reinterpret_cast<SQLLEN>(&gIndicator);
const SQLLEN kStatus = reinterpret_cast<SQLLEN>(gStatus);
const SQLLEN kOffset = reinterpret_cast<SQLLEN>(&gOffset);
const SQLLEN kProcessed = reinterpret_cast<SQLLEN>(&gProcessed);

}  // namespace

TEST_F(DmDescriptors, FieldsOfEveryDescriptorKind) {
  const Step steps[] = {
      // The header of an application descriptor.
      {"ARD", R, 0, SQL_DESC_COUNT, 0, OK, ""},
      {"ARD", R, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_AUTO, OK, ""},
      {"ARD", R, 0, SQL_DESC_ARRAY_SIZE, 1, OK, ""},
      {"ARD", R, 0, SQL_DESC_BIND_TYPE, SQL_BIND_BY_COLUMN, OK, ""},
      {"ARD", R, 0, SQL_DESC_BIND_OFFSET_PTR, 0, OK, ""},
      {"ARD", R, 0, SQL_DESC_ARRAY_STATUS_PTR, 0, OK, ""},
      {"ARD", R, 0, SQL_DESC_ROWS_PROCESSED_PTR, 0, ERR, "HY091"},
      {"ARD", W, 0, SQL_DESC_ROWS_PROCESSED_PTR, kProcessed, ERR, "HY091"},
      {"ARD", W, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_USER, ERR, "HY091"},
      {"ARD", R, 0, 19, 0, ERR, "HY091"},
      {"ARD", R, 1, SQL_DESC_TYPE, 0, NODATA, ""},
      {"ARD", W, 0, SQL_DESC_ARRAY_SIZE, 0, ERR, "HY092"},
      {"ARD", W, 0, SQL_DESC_ARRAY_SIZE, 40000, INFO, "01S02"},
      {"ARD", R, 0, SQL_DESC_ARRAY_SIZE, 32767, OK, ""},
      {"ARD", W, 0, SQL_DESC_ARRAY_SIZE, 10, OK, ""},
      {"ARD", W, 0, SQL_DESC_BIND_TYPE, 24, OK, ""},
      {"ARD", R, 0, SQL_DESC_BIND_TYPE, 24, OK, ""},
      {"ARD", W, 0, SQL_DESC_BIND_OFFSET_PTR, kOffset, OK, ""},
      {"ARD", R, 0, SQL_DESC_BIND_OFFSET_PTR, kOffset, OK, ""},
      {"ARD", W, 0, SQL_DESC_ARRAY_STATUS_PTR, kStatus, OK, ""},
      {"ARD", R, 0, SQL_DESC_ARRAY_STATUS_PTR, kStatus, OK, ""},
      // A fresh application record is SQL_C_DEFAULT and takes no data
      // pointer, but the refused write still makes the record.
      {"ARD", W, 3, SQL_DESC_DATA_PTR, kBuffer, ERR, "HY021"},
      {"ARD", R, 0, SQL_DESC_COUNT, 3, OK, ""},
      {"ARD", R, 2, SQL_DESC_CONCISE_TYPE, SQL_C_DEFAULT, OK, ""},
      {"ARD", R, 0, SQL_DESC_TYPE, 0, ERR, "07009"},
      // A type brings its defaults; the octet length sets the length too.
      {"ARD", W, 1, SQL_DESC_TYPE, SQL_C_CHAR, OK, ""},
      {"ARD", R, 1, SQL_DESC_LENGTH, 1, OK, ""},
      {"ARD", R, 1, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR, OK, ""},
      {"ARD", W, 1, SQL_DESC_OCTET_LENGTH, 40, OK, ""},
      {"ARD", R, 1, SQL_DESC_LENGTH, 40, OK, ""},
      {"ARD", R, 1, SQL_DESC_OCTET_LENGTH, 40, OK, ""},
      // The three pointers leave the binding; any other field unbinds.
      {"ARD", W, 1, SQL_DESC_DATA_PTR, kBuffer, OK, ""},
      {"ARD", W, 1, SQL_DESC_OCTET_LENGTH_PTR, kLength, OK, ""},
      {"ARD", W, 1, SQL_DESC_INDICATOR_PTR, kIndicator, OK, ""},
      {"ARD", R, 1, SQL_DESC_DATA_PTR, kBuffer, OK, ""},
      {"ARD", R, 1, SQL_DESC_OCTET_LENGTH_PTR, kLength, OK, ""},
      {"ARD", R, 1, SQL_DESC_INDICATOR_PTR, kIndicator, OK, ""},
      {"ARD", W, 1, SQL_DESC_PRECISION, 5, OK, ""},
      {"ARD", R, 1, SQL_DESC_DATA_PTR, 0, OK, ""},
      {"ARD", R, 1, SQL_DESC_PRECISION, 5, OK, ""},
      {"ARD", W, 1, SQL_DESC_DATA_PTR, kBuffer, OK, ""},
      {"ARD", W, 1, SQL_DESC_DISPLAY_SIZE, 9, ERR, "HY091"},
      {"ARD", R, 1, SQL_DESC_DATA_PTR, 0, OK, ""},
      {"ARD", W, 1, SQL_DESC_UNNAMED, SQL_UNNAMED, ERR, "HY091"},
      {"ARD", W, 1, SQL_DESC_NAME, kBuffer, ERR, "HY091"},
      {"ARD", W, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT, ERR, "HY091"},
      {"ARD", W, 1, SQL_COLUMN_LENGTH, 5, ERR, "HY091"},
      {"ARD", W, 1, SQL_DESC_NUM_PREC_RADIX, 2, INFO, "01S02"},
      {"ARD", W, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION, 2, INFO, "01S02"},
      {"ARD", R, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION, 0, OK, ""},
      {"ARD", R, 1, SQL_DESC_NAME, 0, ERR, "HY091"},
      {"ARD", R, 1, SQL_DESC_NULLABLE, 0, ERR, "HY091"},
      {"ARD", R, 1, SQL_DESC_UNSIGNED, 0, ERR, "HY091"},
      {"ARD", R, 1, SQL_DESC_DISPLAY_SIZE, 0, ERR, "HY091"},
      {"ARD", R, 1, SQL_DESC_PARAMETER_TYPE, 0, ERR, "HY091"},
      {"ARD", R, 1, SQL_DESC_ROWVER, 0, ERR, "HY091"},
      // Date and time: SQL_DATETIME, then the interval code.
      {"ARD", W, 2, SQL_DESC_TYPE, SQL_DATETIME, OK, ""},
      {"ARD", W, 2, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP, OK, ""},
      {"ARD", R, 2, SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP, OK, ""},
      {"ARD", R, 2, SQL_DESC_TYPE, SQL_DATETIME, OK, ""},
      {"ARD", R, 2, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP, OK, ""},
      {"ARD", R, 2, SQL_DESC_PRECISION, 6, OK, ""},
      {"ARD", R, 2, SQL_DESC_OCTET_LENGTH, 0, OK, ""},
      {"ARD", W, 2, SQL_DESC_TYPE, SQL_C_TYPE_TIMESTAMP, ERR, "HY021"},
      {"ARD", W, 2, SQL_DESC_DATETIME_INTERVAL_CODE, 7, ERR, "HY092"},
      {"ARD", W, 2, SQL_DESC_CONCISE_TYPE, 4711, ERR, "HY021"},
      {"ARD", W, 3, SQL_DESC_CONCISE_TYPE, SQL_C_DOUBLE, OK, ""},
      {"ARD", R, 3, SQL_DESC_NUM_PREC_RADIX, 10, OK, ""},
      {"ARD", R, 3, SQL_DESC_LENGTH, 15, OK, ""},
      // The bookmark record of an ARD may be written, never read.
      {"ARD", W, 0, SQL_DESC_TYPE, SQL_C_BINARY, OK, ""},
      {"ARD", R, 0, SQL_DESC_TYPE, 0, ERR, "07009"},
      // The count falls and rises again without losing records.
      {"ARD", W, 0, SQL_DESC_COUNT, 1, OK, ""},
      {"ARD", R, 2, SQL_DESC_TYPE, 0, NODATA, ""},
      {"ARD", W, 0, SQL_DESC_COUNT, 3, OK, ""},
      {"ARD", R, 3, SQL_DESC_CONCISE_TYPE, SQL_C_DOUBLE, OK, ""},
      {"ARD", W, 0, SQL_DESC_COUNT, -1, ERR, "07009"},

      // An application parameter descriptor has no bookmark record.
      {"APD", R, 0, SQL_DESC_ARRAY_SIZE, 1, OK, ""},
      {"APD", W, 0, SQL_DESC_TYPE, SQL_C_CHAR, ERR, "07009"},
      {"APD", W, 1, SQL_DESC_TYPE, SQL_C_SLONG, OK, ""},
      {"APD", R, 1, SQL_DESC_LENGTH, 10, OK, ""},
      {"APD", W, 1, SQL_DESC_DATA_PTR, kBuffer, OK, ""},
      {"APD", R, 1, SQL_DESC_DATA_PTR, kBuffer, OK, ""},
      {"APD", R, 1, SQL_DESC_PARAMETER_TYPE, 0, ERR, "HY091"},
      {"APD", W, 0, SQL_DESC_ROWS_PROCESSED_PTR, kProcessed, ERR, "HY091"},
      {"APD", W, 2, SQL_DESC_TYPE, SQL_C_NUMERIC, OK, ""},
      {"APD", R, 2, SQL_DESC_PRECISION, 31, OK, ""},
      {"APD", R, 2, SQL_DESC_SCALE, 0, OK, ""},

      // An implementation parameter descriptor: SQL types, parameter types.
      {"IPD", R, 0, SQL_DESC_ROWS_PROCESSED_PTR, 0, OK, ""},
      {"IPD", W, 0, SQL_DESC_ROWS_PROCESSED_PTR, kProcessed, OK, ""},
      {"IPD", R, 0, SQL_DESC_ROWS_PROCESSED_PTR, kProcessed, OK, ""},
      {"IPD", R, 0, SQL_DESC_ARRAY_SIZE, 0, ERR, "HY091"},
      {"IPD", W, 0, SQL_DESC_BIND_TYPE, 8, ERR, "HY091"},
      {"IPD", W, 0, SQL_DESC_TYPE, SQL_INTEGER, ERR, "07009"},
      {"IPD", W, 1, SQL_DESC_TYPE, SQL_INTEGER, OK, ""},
      {"IPD", R, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER, OK, ""},
      {"IPD", R, 1, SQL_DESC_LENGTH, 10, OK, ""},
      {"IPD", R, 1, SQL_DESC_OCTET_LENGTH, 4, OK, ""},
      {"IPD", R, 1, SQL_DESC_NUM_PREC_RADIX, 10, OK, ""},
      {"IPD", R, 1, SQL_DESC_UNSIGNED, SQL_FALSE, OK, ""},
      {"IPD", R, 1, SQL_DESC_NULLABLE, SQL_NULLABLE, OK, ""},
      {"IPD", R, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT, OK, ""},
      {"IPD", W, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT, OK, ""},
      {"IPD", R, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT, OK, ""},
      {"IPD", W, 1, SQL_DESC_PARAMETER_TYPE, 3, ERR, "HY105"},
      {"IPD", R, 1, SQL_DESC_ROWVER, SQL_FALSE, OK, ""},
      {"IPD", W, 1, SQL_DESC_NAME, kBuffer, INFO, "01S02"},
      {"IPD", W, 1, SQL_DESC_UNNAMED, SQL_NAMED, ERR, "HY091"},
      {"IPD", W, 1, SQL_DESC_UNNAMED, SQL_UNNAMED, OK, ""},
      {"IPD", R, 1, SQL_DESC_UNNAMED, SQL_UNNAMED, OK, ""},
      {"IPD", W, 1, SQL_DESC_INDICATOR_PTR, kIndicator, ERR, "HY091"},
      {"IPD", W, 1, SQL_DESC_OCTET_LENGTH_PTR, kLength, ERR, "HY091"},
      {"IPD", W, 1, SQL_DESC_DATA_PTR, kBuffer, OK, ""},
      {"IPD", R, 1, SQL_DESC_DATA_PTR, 0, ERR, "HY091"},
      {"IPD", R, 1, SQL_DESC_DISPLAY_SIZE, 0, ERR, "HY091"},
      {"IPD", W, 2, SQL_DESC_TYPE, SQL_TYPE_DATE, ERR, "HY021"},
      {"IPD", W, 2, SQL_DESC_TYPE, SQL_DATETIME, OK, ""},
      {"IPD", W, 2, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE, OK, ""},
      {"IPD", R, 2, SQL_DESC_CONCISE_TYPE, SQL_TYPE_DATE, OK, ""},
      {"IPD", R, 2, SQL_DESC_LENGTH, 10, OK, ""},
      {"IPD", W, 3, SQL_DESC_DATA_PTR, kBuffer, ERR, "HY021"},  // no SQL type yet

      // The implementation row descriptor of a statement not yet prepared:
      // nothing to read, and only its status pointers are written.
      {"IRD", R, 0, SQL_DESC_COUNT, 0, ERR, "HY007"},
      // (The Driver Manager answers HY007 for records too; the driver
      // alone answers SQL_NO_DATA past the count, tests/direct/.)
      {"IRD", R, 1, SQL_DESC_NAME, 0, ERR, "HY007"},
      {"IRD", W, 0, SQL_DESC_COUNT, 1, ERR, "HY016"},
      {"IRD", W, 1, SQL_DESC_TYPE, SQL_INTEGER, ERR, "HY016"},
      {"IRD", W, 0, SQL_DESC_ARRAY_STATUS_PTR, kStatus, OK, ""},
      {"IRD", W, 0, SQL_DESC_ROWS_PROCESSED_PTR, kProcessed, OK, ""},

      // An explicit descriptor is an application row descriptor until it
      // is attached.
      {"EXP", R, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_USER, OK, ""},
      {"EXP", R, 0, SQL_DESC_ARRAY_SIZE, 1, OK, ""},
      {"EXP", R, 0, SQL_DESC_ROWS_PROCESSED_PTR, 0, ERR, "HY091"},
      {"EXP", W, 0, SQL_DESC_TYPE, SQL_C_CHAR, OK, ""},
      {"EXP", W, 2, SQL_DESC_CONCISE_TYPE, SQL_C_WCHAR, OK, ""},
      {"EXP", R, 0, SQL_DESC_COUNT, 2, OK, ""},
      {"EXP", R, 2, SQL_DESC_CONCISE_TYPE, SQL_C_WCHAR, OK, ""},
      {"EXP", R, 2, SQL_DESC_NUM_PREC_RADIX, 0, OK, ""},
  };
  auto handleOf = [&](const std::string& name) {
    return name == "ARD" ? ard : name == "APD" ? apd : name == "IRD" ? ird : name == "IPD" ? ipd : exp;
  };
  int i = 0;
  for (const Step& s : steps) {
    ++i;
    SQLHDESC d = handleOf(s.descriptor);
    SQLLEN read = -7777;
    SQLRETURN rc = s.write ? set(d, s.rec, s.field, s.value) : get(d, s.rec, s.field, &read);
    std::string where = "step " + std::to_string(i) + ": " + s.descriptor + (s.write ? " set " : " get ") +
                        std::to_string(s.field) + " of record " + std::to_string(s.rec);
    EXPECT_EQ(rc, s.rc) << where << " " << state(d);
    EXPECT_EQ(rc == SQL_NO_DATA ? "" : state(d), s.state) << where;
    if (!s.write && rc == SQL_SUCCESS) {
      EXPECT_EQ(read, s.value) << where;
    }
  }
  // The IRD's status pointers are the statement's.
  EXPECT_EQ(stmtAttr(SQL_ATTR_ROW_STATUS_PTR), kStatus);
  EXPECT_EQ(stmtAttr(SQL_ATTR_ROWS_FETCHED_PTR), kProcessed);
}

TEST_F(DmDescriptors, RecordsRoundTrip) {
  SQLLEN length = 0, indicator = 0;
  char buffer[20];
  ASSERT_EQ(SQLSetDescRec(ard, 1, SQL_C_CHAR, 0, 20, 0, 0, buffer, &length, &indicator), SQL_SUCCESS) << state(ard);
  SQLWCHAR name[16] = {'x', 'x', 0};
  SQLSMALLINT nameLength = -1, type = 0, subType = -1, precision = -1, scale = -1, nullable = 1234;
  SQLLEN octets = 0;
  ASSERT_EQ(SQLGetDescRecW(ard, 1, name, 16, &nameLength, &type, &subType, &octets, &precision, &scale, &nullable),
            SQL_SUCCESS)
      << state(ard);
  EXPECT_EQ(type, SQL_C_CHAR);
  EXPECT_EQ(subType, 0);
  EXPECT_EQ(octets, 20);
  EXPECT_EQ(precision, 0);
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(name[0], 0);  // application records have no names
  EXPECT_EQ(nameLength, 0);
  EXPECT_EQ(nullable, 1234);  // nor nullability
  EXPECT_EQ(value(ard, 1, SQL_DESC_DATA_PTR), reinterpret_cast<SQLLEN>(buffer));
  EXPECT_EQ(value(ard, 1, SQL_DESC_INDICATOR_PTR), reinterpret_cast<SQLLEN>(&indicator));

  // SQL_DATETIME with its code: the type, and the precision as it was.
  ASSERT_EQ(set(ard, 2, SQL_DESC_PRECISION, 3), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescRec(ard, 2, SQL_DATETIME, SQL_CODE_TIMESTAMP, 16, 0, 0, buffer, nullptr, nullptr), SQL_SUCCESS)
      << state(ard);
  ASSERT_EQ(SQLGetDescRecW(ard, 2, nullptr, 0, nullptr, &type, &subType, &octets, &precision, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DATETIME);
  EXPECT_EQ(subType, SQL_CODE_TIMESTAMP);
  EXPECT_EQ(precision, 3);
  EXPECT_EQ(value(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_TIMESTAMP);

  // A type the driver does not convert fails at once; the record is
  // unbound all the same.
  EXPECT_EQ(SQLSetDescRec(ard, 1, 4711, 0, 20, 0, 0, buffer, &length, &indicator), SQL_ERROR);
  EXPECT_EQ(state(ard), "HY021");
  EXPECT_EQ(value(ard, 1, SQL_DESC_DATA_PTR), 0);
  EXPECT_EQ(value(ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_CHAR);

  // Implementation parameters: precision and scale of a decimal, and
  // SQLSetDescRec takes no pointers but the data pointer.
  ASSERT_EQ(SQLSetDescRec(ipd, 1, SQL_DECIMAL, 0, 17, 15, 2, buffer, &length, &indicator), SQL_SUCCESS)
      << state(ipd);
  ASSERT_EQ(SQLGetDescRecW(ipd, 1, name, 16, &nameLength, &type, &subType, &octets, &precision, &scale, &nullable),
            SQL_SUCCESS)
      << state(ipd);
  EXPECT_EQ(type, SQL_DECIMAL);
  EXPECT_EQ(octets, 17);
  EXPECT_EQ(precision, 15);
  EXPECT_EQ(scale, 2);
  EXPECT_EQ(nullable, SQL_NULLABLE);
  EXPECT_EQ(nameLength, 0);

  // Past the count, SQL_NO_DATA; the implementation row cannot be set.
  EXPECT_EQ(SQLGetDescRecW(ard, 5, name, 16, &nameLength, &type, &subType, &octets, &precision, &scale, &nullable),
            SQL_NO_DATA);
  EXPECT_EQ(SQLSetDescRec(ird, 1, SQL_INTEGER, 0, 4, 0, 0, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(state(ird), "HY016");
}

TEST_F(DmDescriptors, CopiesBetweenDescriptors) {
  char buffers[2][8];
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffers[0], 8, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, buffers[1], 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(set(ard, 0, SQL_DESC_ARRAY_SIZE, 5), SQL_SUCCESS);
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &other), SQL_SUCCESS);
  struct Pair {
    const char* what;
    SQLHDESC source;
    SQLHDESC target;
    SQLRETURN rc;
    const char* state;
  };
  const Pair pairs[] = {
      {"ARD to explicit", ard, exp, SQL_SUCCESS, ""},
      {"explicit to another statement's ARD", exp, implicit(SQL_ATTR_APP_ROW_DESC, other), SQL_SUCCESS, ""},
      {"ARD to APD", ard, apd, SQL_SUCCESS, ""},
      {"APD to IPD of a statement not prepared", apd, ipd, SQL_SUCCESS, ""},
      {"IPD to explicit", ipd, exp, SQL_SUCCESS, ""},
      {"a descriptor to itself", ard, ard, SQL_SUCCESS, ""},
      {"to the IRD", ard, ird, SQL_ERROR, "HY016"},
      {"from the IRD of a statement not prepared", ird, exp, SQL_ERROR, "HY007"},
  };
  for (const Pair& p : pairs) {
    SQLRETURN rc = SQLCopyDesc(p.source, p.target);
    EXPECT_EQ(rc, p.rc) << p.what << " " << state(p.target);
    EXPECT_EQ(rc == SQL_SUCCESS ? "" : state(p.target), p.state) << p.what;
  }
  // What arrived: header and records.
  SQLHDESC otherArd = implicit(SQL_ATTR_APP_ROW_DESC, other);
  EXPECT_EQ(value(otherArd, 0, SQL_DESC_COUNT), 2);
  EXPECT_EQ(value(otherArd, 0, SQL_DESC_ARRAY_SIZE), 5);
  EXPECT_EQ(value(otherArd, 2, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
  EXPECT_EQ(value(otherArd, 1, SQL_DESC_DATA_PTR), reinterpret_cast<SQLLEN>(buffers[0]));
  EXPECT_EQ(value(ipd, 0, SQL_DESC_COUNT), 2);
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 2);
  // A handle that is not live on either side.
  SQLHDESC gone = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &gone), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, gone), SQL_SUCCESS);
  EXPECT_EQ(SQLCopyDesc(ard, gone), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
}

TEST_F(DmDescriptors, ExplicitDescriptorsAttachThroughStatementAttributes) {
  char buffer[8];
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, 8, nullptr), SQL_SUCCESS);
  ASSERT_EQ(setStmtAttr(SQL_ATTR_APP_ROW_DESC, reinterpret_cast<SQLLEN>(exp)), SQL_SUCCESS) << stmtState();
  EXPECT_EQ(implicit(SQL_ATTR_APP_ROW_DESC), exp);
  // Bindings and row attributes now go into the explicit descriptor.
  char other[4];
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_BINARY, other, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(setStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE, 7), SQL_SUCCESS);
  EXPECT_EQ(value(exp, 0, SQL_DESC_COUNT), 2);
  EXPECT_EQ(value(exp, 2, SQL_DESC_DATA_PTR), reinterpret_cast<SQLLEN>(other));
  EXPECT_EQ(value(exp, 0, SQL_DESC_ARRAY_SIZE), 7);
  EXPECT_EQ(value(ard, 0, SQL_DESC_ARRAY_SIZE), 1);
  // A null handle brings back the implicit ARD with its old binding.
  // (The Driver Manager keeps answering the attribute with the explicit
  // handle itself; what the statement binds into shows the change.)
  ASSERT_EQ(setStmtAttr(SQL_ATTR_APP_ROW_DESC, 0), SQL_SUCCESS);
  EXPECT_EQ(value(ard, 1, SQL_DESC_DATA_PTR), reinterpret_cast<SQLLEN>(buffer));
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 1);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_BINARY, other, 4, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(value(exp, 0, SQL_DESC_COUNT), 2);

  // The same explicit descriptor as the APD of another statement becomes
  // an APD: it has no bookmark record any more.
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &second), SQL_SUCCESS);
  EXPECT_EQ(set(exp, 0, SQL_DESC_TYPE, SQL_C_CHAR), SQL_SUCCESS);
  ASSERT_EQ(setStmtAttr(SQL_ATTR_APP_PARAM_DESC, reinterpret_cast<SQLLEN>(exp), second), SQL_SUCCESS)
      << stmtState(second);
  EXPECT_EQ(set(exp, 0, SQL_DESC_TYPE, SQL_C_CHAR), SQL_ERROR);
  EXPECT_EQ(state(exp), "07009");
  ASSERT_EQ(setStmtAttr(SQL_ATTR_PARAMSET_SIZE, 3, second), SQL_SUCCESS);
  EXPECT_EQ(value(exp, 0, SQL_DESC_ARRAY_SIZE), 3);

  // Only an explicit descriptor of the statement's own connection, or the
  // statement's own implicit one of that kind.
  EXPECT_EQ(setStmtAttr(SQL_ATTR_APP_PARAM_DESC, reinterpret_cast<SQLLEN>(apd), second), SQL_ERROR);
  EXPECT_EQ(stmtState(second), "HY017");
  EXPECT_EQ(setStmtAttr(SQL_ATTR_APP_ROW_DESC, reinterpret_cast<SQLLEN>(apd)), SQL_ERROR);
  EXPECT_EQ(stmtState(), "HY017");
  EXPECT_EQ(setStmtAttr(SQL_ATTR_APP_PARAM_DESC, reinterpret_cast<SQLLEN>(apd)), SQL_SUCCESS) << stmtState();
  Connection otherConnection;
  ASSERT_EQ(otherConnection.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS);
  SQLHDESC foreign = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, otherConnection.dbc, &foreign), SQL_SUCCESS);
  EXPECT_EQ(setStmtAttr(SQL_ATTR_APP_ROW_DESC, reinterpret_cast<SQLLEN>(foreign)), SQL_ERROR);
  EXPECT_EQ(stmtState(), "HY024");

  // Freeing an attached descriptor gives the statement its own back.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, exp), SQL_SUCCESS);
  exp = nullptr;
  SQLHDESC back = implicit(SQL_ATTR_APP_PARAM_DESC, second);
  EXPECT_NE(back, nullptr);
  EXPECT_EQ(value(back, 0, SQL_DESC_ARRAY_SIZE), 1);
  SQLFreeHandle(SQL_HANDLE_DESC, foreign);
  SQLFreeHandle(SQL_HANDLE_STMT, second);
}

// The statement attributes that are descriptor fields read back through
// the fields, and the other way round.
TEST_F(DmDescriptors, StatementAttributesAreDescriptorFields) {
  struct Case {
    SQLINTEGER attribute;
    SQLLEN value;
    const char* descriptor;
    SQLSMALLINT field;
    SQLLEN readBack;
    SQLRETURN rc;
    const char* state;
  };
  const Case cases[] = {
      {SQL_ATTR_ROW_ARRAY_SIZE, 20, "ARD", SQL_DESC_ARRAY_SIZE, 20, SQL_SUCCESS, ""},
      {SQL_ATTR_ROW_ARRAY_SIZE, 40000, "ARD", SQL_DESC_ARRAY_SIZE, 32767, SQL_SUCCESS_WITH_INFO, "01S02"},
      {SQL_ATTR_ROW_ARRAY_SIZE, 0, "ARD", SQL_DESC_ARRAY_SIZE, 32767, SQL_ERROR, "HY092"},
      {SQL_ROWSET_SIZE, 12, "ARD", SQL_DESC_ARRAY_SIZE, 12, SQL_SUCCESS, ""},
      {SQL_ATTR_PARAMSET_SIZE, 9, "APD", SQL_DESC_ARRAY_SIZE, 9, SQL_SUCCESS, ""},
      {SQL_ATTR_PARAMSET_SIZE, 40000, "APD", SQL_DESC_ARRAY_SIZE, 32767, SQL_SUCCESS_WITH_INFO, "01S02"},
      {SQL_ATTR_PARAM_BIND_OFFSET_PTR, kOffset, "APD", SQL_DESC_BIND_OFFSET_PTR, kOffset, SQL_SUCCESS, ""},
      {SQL_ATTR_PARAM_BIND_TYPE, 32, "APD", SQL_DESC_BIND_TYPE, 32, SQL_SUCCESS, ""},
      {SQL_ATTR_PARAM_OPERATION_PTR, kStatus, "APD", SQL_DESC_ARRAY_STATUS_PTR, kStatus, SQL_SUCCESS, ""},
      {SQL_ATTR_PARAM_STATUS_PTR, kStatus, "IPD", SQL_DESC_ARRAY_STATUS_PTR, kStatus, SQL_SUCCESS, ""},
      {SQL_ATTR_PARAMS_PROCESSED_PTR, kProcessed, "IPD", SQL_DESC_ROWS_PROCESSED_PTR, kProcessed, SQL_SUCCESS, ""},
      {SQL_ATTR_ROW_BIND_OFFSET_PTR, kOffset, "ARD", SQL_DESC_BIND_OFFSET_PTR, kOffset, SQL_SUCCESS, ""},
      {SQL_ATTR_ROW_BIND_TYPE, 48, "ARD", SQL_DESC_BIND_TYPE, 48, SQL_SUCCESS, ""},
      {SQL_ATTR_ROW_OPERATION_PTR, kStatus, "ARD", SQL_DESC_ARRAY_STATUS_PTR, kStatus, SQL_SUCCESS, ""},
  };
  for (const Case& k : cases) {
    SQLHDESC d = std::string(k.descriptor) == "ARD" ? ard : std::string(k.descriptor) == "APD" ? apd : ipd;
    SQLRETURN rc = setStmtAttr(k.attribute, k.value);
    EXPECT_EQ(rc, k.rc) << k.attribute << " " << stmtState();
    EXPECT_EQ(rc == SQL_SUCCESS ? "" : stmtState(), k.state) << k.attribute;
    EXPECT_EQ(value(d, 0, k.field), k.readBack) << k.attribute;
  }
  // Fields set on the descriptors read back through the attributes.
  ASSERT_EQ(set(ard, 0, SQL_DESC_ARRAY_SIZE, 4), SQL_SUCCESS);
  EXPECT_EQ(stmtAttr(SQL_ATTR_ROW_ARRAY_SIZE), 4);
  ASSERT_EQ(set(apd, 0, SQL_DESC_ARRAY_SIZE, 6), SQL_SUCCESS);
  EXPECT_EQ(stmtAttr(SQL_ATTR_PARAMSET_SIZE) & 0xFFFFFFFF, 6);
  ASSERT_EQ(set(ipd, 0, SQL_DESC_ROWS_PROCESSED_PTR, 0), SQL_SUCCESS);
  EXPECT_EQ(stmtAttr(SQL_ATTR_PARAMS_PROCESSED_PTR), 0);
}

TEST_F(DmDescriptors, BindingGrowsAndShrinksTheRecords) {
  char buffers[8][8];
  // Column 5 of an empty ARD: the count is 5, the records are there.
  ASSERT_EQ(SQLBindCol(stmt, 5, SQL_C_CHAR, buffers[5], 8, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 5);
  EXPECT_EQ(value(ard, 4, SQL_DESC_CONCISE_TYPE), SQL_C_DEFAULT);
  ASSERT_EQ(SQLBindCol(stmt, 2, 9, buffers[2], 8, nullptr), SQL_SUCCESS);  // SQL_C_DATE
  EXPECT_EQ(value(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_DATE);
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 5);
  EXPECT_EQ(value(ard, 5, SQL_DESC_LENGTH), 8);
  EXPECT_EQ(value(ard, 5, SQL_DESC_OCTET_LENGTH), 8);
  // Unbinding: above the count nothing changes; the last bound column
  // takes the count down to the highest column still bound.
  ASSERT_EQ(SQLBindCol(stmt, 7, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 5);
  ASSERT_EQ(SQLBindCol(stmt, 5, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 2);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, buffers[1], 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 1);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value(ard, 0, SQL_DESC_COUNT), 0);
  // Refusals.
  EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_BINARY, buffers[0], 8, nullptr), SQL_ERROR);
  EXPECT_EQ(stmtState(), "HYC00");
  EXPECT_EQ(SQLBindCol(stmt, 1, 4711, buffers[0], 8, nullptr), SQL_ERROR);
  EXPECT_EQ(stmtState(), "HY003");

  // Parameters: APD and IPD grow together, SQL_C_DEFAULT takes the SQL
  // type's default C type.
  SQLINTEGER number = 0;
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 10, 0, &number, 4, &indicator),
            SQL_SUCCESS)
      << stmtState();
  EXPECT_EQ(value(apd, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(value(ipd, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(value(apd, 3, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
  EXPECT_EQ(value(ipd, 3, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
  EXPECT_EQ(value(apd, 3, SQL_DESC_DATA_PTR), reinterpret_cast<SQLLEN>(&number));
  EXPECT_EQ(value(apd, 3, SQL_DESC_INDICATOR_PTR), reinterpret_cast<SQLLEN>(&indicator));
  EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, 4711, 10, 0, &number, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(stmtState(), "HY004");
  EXPECT_EQ(SQLBindParameter(stmt, 1, 7, SQL_C_SLONG, SQL_INTEGER, 10, 0, &number, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(stmtState(), "HY105");
  EXPECT_EQ(value(apd, 0, SQL_DESC_COUNT), 3);
  // SQL_RESET_PARAMS and SQL_UNBIND belong to statement processing; the
  // descriptors take a count of 0 directly.
  ASSERT_EQ(set(apd, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
  EXPECT_EQ(value(apd, 0, SQL_DESC_COUNT), 0);
}
