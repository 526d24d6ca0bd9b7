// SQLNativeSqlW through the driver's exports: truncation and lengths,
// refused lengths, empty input, text without escapes, translated escapes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "tests/support/testenv.h"

namespace {

using AllocHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using FreeHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
using NativeSqlFn = SQLRETURN (*)(SQLHDBC, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER, SQLINTEGER*);
using GetDiagRecFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                                   SQLSMALLINT*);

// Loads the driver's shared library directly and calls its SQLNativeSqlW export with no Driver
// Manager in between. The NativeSql fixture resolves the entry points and allocates an environment
// and a connection, which it does not connect to a host. Tests widen ASCII literals with w, pass
// them through sqlw, and compare the return code, the reported length, the SQLSTATE from state()
// and the output. Output buffers start filled with '#', so a unit the driver wrote or left alone
// shows.
std::u16string w(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }
// Takes a non-const reference so that a temporary cannot bind; the pointer holds only while the
// string lives and is not resized.
SQLWCHAR* sqlw(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

class NativeSql : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs, hence its null checks.
  void SetUp() override {
    // RTLD_LOCAL keeps the driver's ODBC names out of the global lookup; RTLD_NOW makes an
    // unresolved symbol fail here, not at a later call.
    lib_ = dlopen(zeltest::driverPath(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    alloc_ = reinterpret_cast<AllocHandleFn>(dlsym(lib_, "SQLAllocHandle"));
    free_ = reinterpret_cast<FreeHandleFn>(dlsym(lib_, "SQLFreeHandle"));
    nativeSql_ = reinterpret_cast<NativeSqlFn>(dlsym(lib_, "SQLNativeSqlW"));
    diagRec_ = reinterpret_cast<GetDiagRecFn>(dlsym(lib_, "SQLGetDiagRecW"));
    ASSERT_TRUE(alloc_ && free_ && nativeSql_ && diagRec_);
    ASSERT_EQ(alloc_(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    ASSERT_EQ(alloc_(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    // Child before parent, and the library last, since free_ points into it.
    if (dbc_) free_(SQL_HANDLE_DBC, dbc_);
    if (env_) free_(SQL_HANDLE_ENV, env_);
    if (lib_) dlclose(lib_);
  }

  // The SQLSTATE of the connection's first record, "" when there is none.
  std::string state() {
    SQLWCHAR st[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR msg[512];
    SQLSMALLINT len = 0;
    if (diagRec_(SQL_HANDLE_DBC, dbc_, 1, st, &native, msg, 512, &len) != SQL_SUCCESS) return "";
    return std::string(st, st + 5);
  }

  void* lib_ = nullptr;
  AllocHandleFn alloc_ = nullptr;
  FreeHandleFn free_ = nullptr;
  NativeSqlFn nativeSql_ = nullptr;
  GetDiagRecFn diagRec_ = nullptr;
  SQLHANDLE env_ = SQL_NULL_HANDLE;
  SQLHANDLE dbc_ = SQL_NULL_HANDLE;
};

// Output of BufferLength characters or more is cut to BufferLength - 1
// characters and a NUL, with 01004 and the full length.
TEST_F(NativeSql, TruncationAndLengths) {
  std::u16string in = w("SELECT A FROM T");  // 15 characters
  // 16 holds the 15 characters and the NUL; 15 leaves room for 14, so that text ends in a blank.
  // Length 1 expects an empty string with its NUL, while a null text skips that comparison.
  struct {
    SQLINTEGER bufferLength;
    SQLRETURN rc;
    const char* text;
    const char* state;
  } cases[] = {
      {16, SQL_SUCCESS, "SELECT A FROM T", ""},
      {15, SQL_SUCCESS_WITH_INFO, "SELECT A FROM ", "01004"},
      {5, SQL_SUCCESS_WITH_INFO, "SELE", "01004"},
      {1, SQL_SUCCESS_WITH_INFO, "", "01004"},
      {0, SQL_SUCCESS_WITH_INFO, nullptr, "01004"},  // nothing written
  };
  for (const auto& c : cases) {
    std::u16string out(40, u'#');
    SQLINTEGER length = -7;
    EXPECT_EQ(nativeSql_(dbc_, sqlw(in), SQL_NTS, sqlw(out), c.bufferLength, &length), c.rc)
        << "BufferLength " << c.bufferLength;
    EXPECT_EQ(length, 15) << "BufferLength " << c.bufferLength;
    EXPECT_EQ(state(), c.state) << "BufferLength " << c.bufferLength;
    if (c.text) {
      std::u16string expected = w(c.text);
      EXPECT_EQ(out.substr(0, expected.size() + 1), expected + u'\0') << "BufferLength " << c.bufferLength;
    }
    // Nothing beyond the buffer is touched.
    EXPECT_EQ(out.substr(c.bufferLength), std::u16string(40 - c.bufferLength, u'#'))
        << "BufferLength " << c.bufferLength;
  }

  // Only the length asked for: no text, no warning.
  SQLINTEGER length = 0;
  EXPECT_EQ(nativeSql_(dbc_, sqlw(in), 15, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 15);
}

TEST_F(NativeSql, NegativeLengthsAreRefused) {
  std::u16string in = w("SELECT A FROM T");
  std::u16string out(20, u'#');
  SQLINTEGER length = -7;
  EXPECT_EQ(nativeSql_(dbc_, sqlw(in), SQL_NTS, sqlw(out), -1, &length), SQL_ERROR);
  EXPECT_EQ(state(), "HY090");
  EXPECT_EQ(out, std::u16string(20, u'#'));
  EXPECT_EQ(length, -7);

  // -5 is neither SQL_NTS (-3) nor SQL_NULL_DATA (-1), so it has no meaning as a text length.
  EXPECT_EQ(nativeSql_(dbc_, sqlw(in), -5, sqlw(out), 20, &length), SQL_ERROR);
  EXPECT_EQ(state(), "HY090");
  EXPECT_EQ(out, std::u16string(20, u'#'));
}

TEST_F(NativeSql, EmptyInputGivesEmptyOutput) {
  std::u16string in = w("SELECT 1");
  // Null text with SQL_NTS, then real text with length 0: the given length wins over the
  // characters present.
  for (SQLWCHAR* text : {static_cast<SQLWCHAR*>(nullptr), sqlw(in)}) {
    std::u16string out(8, u'#');
    SQLINTEGER length = -7;
    EXPECT_EQ(nativeSql_(dbc_, text, text ? 0 : SQL_NTS, sqlw(out), 8, &length), SQL_SUCCESS);
    EXPECT_EQ(out[0], u'\0');
    EXPECT_EQ(length, 0);
  }
  // A buffer of no characters gets no terminator either.
  std::u16string out(4, u'#');
  EXPECT_EQ(nativeSql_(dbc_, nullptr, SQL_NULL_DATA, sqlw(out), 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(out, u"####");
}

TEST_F(NativeSql, TextWithoutEscapesIsUnchanged) {
  std::u16string in = w("SELECT A, 'x  {y}' FROM T WHERE B = ? -- note\n");
  std::u16string out(100, u'#');
  SQLINTEGER length = 0;
  EXPECT_EQ(nativeSql_(dbc_, sqlw(in), static_cast<SQLINTEGER>(in.size()), sqlw(out), 100, &length), SQL_SUCCESS);
  EXPECT_EQ(length, static_cast<SQLINTEGER>(in.size()));
  EXPECT_EQ(out.substr(0, in.size() + 1), in + u'\0');
}

// Expected texts match blank for blank: each opening of an escape leaves two blanks and its
// closing brace one. The return marker of {?=call} and the argument name "N =" drop out.
TEST_F(NativeSql, EscapesAreTranslated) {
  // A connection that has not talked to a host works at level 53.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT {fn LENGTH(A)}, {fn RIGHT(B, 2)} FROM T", "SELECT   length(strip(A, t)) ,   RIGHT(B, 2)  FROM T"},
      {"SELECT * FROM T WHERE D = {d '2001-02-03'}", "SELECT * FROM T WHERE D =   '2001-02-03' "},
      {"{ts '2001-02-03 04:05:06'}", "  '2001-02-03-04.05.06.000000' "},
      {"{?=call P(N = ?)}", "  call P(  ?) "},
  };
  for (const auto& c : cases) {
    std::u16string in = w(c.in), expected = w(c.out);
    std::u16string out(100, u'#');
    SQLINTEGER length = 0;
    EXPECT_EQ(nativeSql_(dbc_, sqlw(in), SQL_NTS, sqlw(out), 100, &length), SQL_SUCCESS) << c.in;
    // The length is that of the translated text: the {ts ...} case grows from 26 to 31 characters.
    EXPECT_EQ(length, static_cast<SQLINTEGER>(expected.size())) << c.in;
    EXPECT_EQ(out.substr(0, expected.size() + 1), expected + u'\0') << c.in;
  }
}

// The handle value did not come from alloc_, so the driver must recognise it as foreign before
// using it. The other arguments would be a valid length-only request.
TEST_F(NativeSql, StaleHandleIsInvalid) {
  std::u16string in = w("SELECT 1");
  SQLINTEGER length = 0;
  EXPECT_EQ(nativeSql_(reinterpret_cast<SQLHDBC>(0x7fff80), sqlw(in), SQL_NTS, nullptr, 0, &length),
            SQL_INVALID_HANDLE);
}

}  // namespace
