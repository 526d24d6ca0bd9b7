// Connection attributes of a connection that is not connected, through
// the driver's exports (the Driver Manager keeps these to itself until it
// loads the driver at connect).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

namespace {

using SetConnectAttrFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using GetConnectAttrFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);

// Each test gets a fresh environment and connection handle that is never connected, so values set
// in one test do not reach another. The two attribute functions are fetched from the driver
// library by name.
class ConnectionAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = lib_.fn<SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetConnectAttrW");
    get_ = lib_.fn<SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)>("SQLGetConnectAttrW");
    ASSERT_EQ(lib_.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    ASSERT_EQ(lib_.AllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    lib_.FreeHandle(SQL_HANDLE_DBC, dbc_);
    lib_.FreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Integer attributes travel in the pointer argument itself: the value is cast, not stored
  // somewhere and pointed to.
  SQLRETURN set(SQLINTEGER attribute, SQLULEN value, SQLINTEGER length = SQL_IS_UINTEGER) {
    return set_(dbc_, attribute, reinterpret_cast<SQLPOINTER>(value), length);
  }
  SQLUINTEGER get(SQLINTEGER attribute, SQLRETURN* rc = nullptr) {
    // The filler makes a getter that wrote nothing visible, since 0xDEADBEEF equals none of the
    // expected values.
    SQLUINTEGER value = 0xDEADBEEF;
    SQLRETURN r = get_(dbc_, attribute, &value, sizeof value, nullptr);
    if (rc) *rc = r;
    return value;
  }
  // Reads the first diagnostic of the connection's latest call, so it must run before another
  // attribute call. The tests expect an empty string after a plain success.
  std::string state() { return zeltest::firstDiag(lib_, SQL_HANDLE_DBC, dbc_).state; }

  zeltest::DriverLib lib_{zeltest::driverPath()};
  SetConnectAttrFn set_ = nullptr;
  GetConnectAttrFn get_ = nullptr;
  SQLHANDLE env_ = SQL_NULL_HANDLE;
  SQLHANDLE dbc_ = SQL_NULL_HANDLE;
};

}  // namespace

// Runs on an untouched handle: these are the values before any set call. The refusals in the next
// test fall back on some of them, such as isolation 1 and 7 for attribute 2145.
TEST_F(ConnectionAttributes, DefaultsOfAConnectionThatNeverConnected) {
  EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  EXPECT_EQ(get(SQL_ATTR_ACCESS_MODE), 0u);
  EXPECT_EQ(get(SQL_ATTR_LOGIN_TIMEOUT), 0u);
  EXPECT_EQ(get(SQL_ATTR_TXN_ISOLATION), 1u);
  EXPECT_EQ(get(SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
  EXPECT_EQ(get(2145), 7u);
  EXPECT_EQ(get(2146), 0u);
}

TEST_F(ConnectionAttributes, SetAndReadBackWithClampsAndRefusals) {
  // Marks rows whose value is not read back; no row expects this number as a real answer.
  constexpr SQLUINTEGER kNotRead = 0xFFFFFFFFu;
  struct Case {
    SQLINTEGER attribute;
    SQLUINTEGER value;
    SQLRETURN rc;
    const char* state;
    SQLUINTEGER readBack;
  };
  // Row order matters because all rows share one connection. Isolation 3 is refused and still
  // reads 1, the default; the next row then changes it. Success does not promise the value was
  // kept as given: 2102 takes 9 and reads 1, 2108 takes 5 and reads 0, and 2145 takes 3 but still
  // reads 7.
  const Case cases[] = {
      {SQL_ATTR_LOGIN_TIMEOUT, 7, SQL_SUCCESS, "", 7},
      {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS, "", SQL_AUTOCOMMIT_OFF},
      {SQL_ATTR_TXN_ISOLATION, 3, SQL_ERROR, "HY009", 1},
      {SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_SUCCESS, "", SQL_TXN_SERIALIZABLE},
      {SQL_ATTR_ASYNC_ENABLE, 1, SQL_ERROR, "HYC00", kNotRead},
      {SQL_ATTR_ASYNC_ENABLE, 2, SQL_ERROR, "HY024", kNotRead},
      {SQL_ATTR_PACKET_SIZE, 4096, SQL_ERROR, "HYC00", kNotRead},
      {2102, 9, SQL_SUCCESS, "", 1},
      {2108, 5, SQL_SUCCESS, "", 0},
      {2108, 1, SQL_SUCCESS, "", 1},
      {2117, 2, SQL_ERROR, "HY009", kNotRead},
      {2119, 0x20, SQL_SUCCESS, "", 0x20},
      {2149, 8, SQL_ERROR, "HY009", 0},
      {2149, 5, SQL_SUCCESS, "", 5},
      {2595, 4, SQL_ERROR, "HY009", 0},
      {2595, 2, SQL_SUCCESS, "", 0},  // accepted and forgotten before connecting
      {2145, 5, SQL_ERROR, "HY009", 7},
      {2145, 3, SQL_SUCCESS, "", 7},
      {2146, 2, SQL_ERROR, "HY009", 0},
      {1281, 0, SQL_ERROR, "08003", kNotRead},
      {2106, 1, SQL_ERROR, "08003", kNotRead},
      {2116, 0, SQL_ERROR, "08003", kNotRead},
      {2140, 30, SQL_ERROR, "HYC00", 0},  // XA values need host modification level 11
      {4711, 1, SQL_SUCCESS, "", kNotRead},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(set(k.attribute, k.value), k.rc) << k.attribute << "=" << k.value;
    // Checked before get(), whose own call would replace the diagnostics of the set.
    EXPECT_EQ(state(), k.state) << k.attribute << "=" << k.value;
    if (k.readBack != kNotRead) {
      EXPECT_EQ(get(k.attribute), k.readBack) << k.attribute;
    }
  }
  SQLRETURN rc = 0;
  // Reading these attributes needs a connection, so the getter itself fails with 08003.
  for (SQLINTEGER attribute : {2103, 2110, 2111, 2148, 1283}) {
    get(attribute, &rc);
    EXPECT_EQ(rc, SQL_ERROR) << attribute;
    EXPECT_EQ(state(), "08003") << attribute;
  }
  get(4711, &rc);
  // Attribute 4711 was accepted by the setter in the table above, but the getter refuses it as
  // unknown.
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(state(), "HY092");
}

TEST_F(ConnectionAttributes, TextAttributes) {
  // A catalog name of more than 18 characters is not supported.
  std::u16string longName = u"ABCDEFGHIJKLMNOPQRST";
  // The name has 20 characters, two over the limit.
  EXPECT_EQ(set_(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)longName.c_str(), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(), "HYC00");
  std::u16string name = u"MYDB";
  EXPECT_EQ(set_(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)name.c_str(), SQL_NTS), SQL_SUCCESS);
  SQLWCHAR out[32] = {};
  SQLINTEGER length = 0;
  EXPECT_EQ(get_(dbc_, SQL_ATTR_CURRENT_CATALOG, out, sizeof out, &length), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"MYDB");
  // Lengths are in bytes: four characters of two bytes each.
  EXPECT_EQ(length, 8);

  // The core library's module name, cut to the buffer: the full length and
  // 01004; a failing call leaves the length alone.
  length = -5;
  // Ten bytes hold five characters, so four letters and the terminator fit. The reported 22 bytes
  // are the full 11 characters.
  EXPECT_EQ(get_(dbc_, 2143, out, 10, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"zelc");
  EXPECT_EQ(length, 22);
  EXPECT_EQ(state(), "01004");
  length = -5;
  EXPECT_EQ(get_(dbc_, 4711, out, 10, &length), SQL_ERROR);
  EXPECT_EQ(length, -5);

  // A negative buffer length writes no text.
  for (SQLWCHAR& ch : out) ch = u'#';
  // The filler shows that not even a terminator was written, while the full length is still
  // reported.
  EXPECT_EQ(get_(dbc_, 2143, out, -4, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(out[0], u'#');
  EXPECT_EQ(length, 22);

  // The package name is cut to 6 characters and carries the suffix once
  // connected; unconnected it is what was set.
  std::u16string package = u"ABCDEFGHI";
  // Nine characters are cut to six with plain success, unlike the cut on reading, which warns.
  EXPECT_EQ(set_(dbc_, 2101, (SQLPOINTER)package.c_str(), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(get_(dbc_, 2101, out, sizeof out, &length), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"ABCDEF");
  // A null text is refused even though SQL_NTS is a valid length.
  EXPECT_EQ(set_(dbc_, 2101, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(), "HY009");
}

// The same wide export answers in single-byte text once the environment declares ODBC 2. Five
// bytes then hold four letters and the terminator, and the full length is 11, where the ODBC 3
// style answer counts 22.
TEST(ConnectionAttributesOdbc2, NarrowTextsForAnOdbc2Environment) {
  zeltest::DriverLib lib(zeltest::driverPath());
  auto get = lib.fn<SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)>("SQLGetConnectAttrW");
  SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(lib.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0), SQL_SUCCESS);
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  char out[16] = {};
  SQLINTEGER length = 0;
  EXPECT_EQ(get(dbc, 2143, out, 5, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(out, "zelc");
  EXPECT_EQ(length, 11);
  EXPECT_EQ(zeltest::firstDiag(lib, SQL_HANDLE_DBC, dbc).state, "01004");
  lib.FreeHandle(SQL_HANDLE_DBC, dbc);
  lib.FreeHandle(SQL_HANDLE_ENV, env);
}
