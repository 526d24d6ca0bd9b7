/*
 * Checks how diagnostic records are made, ordered, cleared and read back. A message number posted
 * to the list of a connection or statement becomes a record with an SQLSTATE, a rank and a text,
 * and the list's flags and return code follow from it. The reading calls then answer from that
 * list in UTF-16. Connection and statement keep separate lists, so a post to one must not appear
 * in the other. Several tests set list state such as the ODBC version or the post depth by hand,
 * and must do so before posting, because a post goes by the state it finds.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/objects.h"
#include "core/odbcdiag.h"
#include "core/odbcerr.h"
#include "statement/stmtinfo.h"

namespace {

// A connection with one statement, built without the handle table.
struct DiagFixture : ::testing::Test {
  // The order of the members matters: each object takes the address of one declared above it, and
  // destruction runs the other way round.
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn{&env};
  uint32_t idResult = 0;
  STATEMENT_INFO stmt{&conn, &idResult};
};

// Expands into 511 characters of room, the limit that the test of overlong inserts relies on.
std::string expand(std::string_view tmpl, std::initializer_list<MsgInsert> inserts) {
  BoundedString<511> out;
  expandMessageTemplate(tmpl, MsgInserts(inserts.begin(), inserts.size()), out);
  return std::string(out.view());
}

}  // namespace

TEST(MessageTemplate, ExpandsInsertsInOrderWithTheirConversions) {
  struct Case {
    const char* tmpl;
    std::initializer_list<MsgInsert> inserts;
    const char* expected;
  };
  // An insert that was not supplied becomes empty text, which leaves two blanks in a row. Text
  // under a number conversion goes in unchanged, and %0 ends the message where it stands. The
  // number after % picks the insert, so their order in the template is free.
  const Case cases[] = {
      {"Column %1: %2", {3, "too long"}, "Column 3: too long"},
      {"%2 before %1", {1, 2}, "2 before 1"},
      {"rc=%1!08X!", {255u}, "rc=000000FF"},
      {"%1!5d!|", {-42}, "  -42|"},
      {"100%% sure", {}, "100% sure"},
      {"missing %3 insert", {1}, "missing  insert"},
      {"text with a number spec %1!d!", {"abc"}, "text with a number spec abc"},
      {"cut here%0 not this", {}, "cut here"},
      {"%1!s! and %1", {"same"}, "same and same"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.tmpl, c.inserts), c.expected) << c.tmpl;
}

TEST(MessageTemplate, NeverWritesPastTheRecordText) {
  std::string insert(2000, 'y');
  std::string text = expand("start %1 end", {std::string_view(insert)});
  // The first six characters leave room for 505 of the 2000, and the closing word is lost.
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.substr(0, 6), "start ");
}

TEST_F(DiagFixture, WarningPostSetsHeaderAndFlags) {
  ERROR_INFO* r = postError(&stmt.diag, kWarning | 30005);
  EXPECT_STREQ(r->sqlstate, "01S02");
  EXPECT_EQ(r->rank, 15);
  // The warning bit is combined with the number for posting only; the record holds the plain
  // number.
  EXPECT_EQ(r->native, 30005);
  EXPECT_EQ(stmt.diag.returnCode, 1);
  EXPECT_EQ(stmt.diag.flags & 0x03, 0x03);
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the driver's prefix.
  EXPECT_EQ(std::string(r->text.view()).rfind(std::string(driverMessagePrefix().view()), 0), 0u);
}

TEST_F(DiagFixture, StateFollowsTheListsOdbcVersion) {
  // The same number gives a different state for each version, and the version is looked up on the
  // list at the time of the post.
  conn.diag.odbc3 = 0;
  ERROR_INFO* r2 = postError(&conn.diag, 30041);
  EXPECT_STREQ(r2->sqlstate, "S1092");
  EXPECT_EQ(r2->rank, 4);
  conn.diag.odbc3 = 1;
  ERROR_INFO* r3 = postError(&conn.diag, 30041);
  EXPECT_STREQ(r3->sqlstate, "HY092");
}

TEST_F(DiagFixture, RecordsAreOrderedByRowThenRankThenPosting) {
  // The row is counted from zero here and from one in the record, while the column is taken as it
  // is.
  const DIAG_POSITION row2{2, 4};  // row 3, column 4
  postErrorAt(&stmt.diag, row2, kWarning | 30002);  // rank 15, row 3
  postErrorAt(&stmt.diag, row2, 30160, 4);           // rank 5, row 3
  postError(&stmt.diag, 30027);  // no row: comes first
  postError(&stmt.diag, 30038);  // no row, same rank: after the first
  ASSERT_EQ(stmt.diag.count(), 4u);
  // The records were posted almost in reverse. Those without a row lead, and within row 3 the
  // error of rank 5 comes before the warning of rank 15 although it was posted later.
  EXPECT_EQ(stmt.diag.records[0]->native, 30027);
  EXPECT_EQ(stmt.diag.records[1]->native, 30038);
  EXPECT_EQ(stmt.diag.records[2]->native, 30160);
  EXPECT_EQ(stmt.diag.records[3]->native, 30002);
  EXPECT_EQ(stmt.diag.records[2]->row, 3);
  EXPECT_EQ(stmt.diag.records[2]->column, 4);
  // A record without a position reports -1 for both row and column.
  EXPECT_EQ(stmt.diag.records[0]->row, -1);
  EXPECT_EQ(stmt.diag.records[0]->column, -1);
  EXPECT_EQ(conn.diag.count(), 0u);
}

TEST_F(DiagFixture, AThirdNestedPostIsDropped) {
  conn.diag.postDepth = 2;  // two posts in progress
  // The caller still gets a record to work with, the shared dummy, while list and flags stay as
  // they were.
  EXPECT_EQ(postError(&conn.diag, 30027), dummyErrorInfo());
  EXPECT_EQ(conn.diag.count(), 0u);
  EXPECT_EQ(conn.diag.flags, 0);
  conn.diag.postDepth = 0;
}

TEST_F(DiagFixture, ClearingKeepsTheHostStatesFlag) {
  stmt.diag.flags |= kDiagHostStates | kDiagNoData;
  postError(&stmt.diag, 30027);
  clearErrors(&stmt.diag);
  // Of the two flags set above, only the one for host states survives, as it is a setting and not
  // a result.
  EXPECT_EQ(stmt.diag.flags, kDiagHostStates);
  EXPECT_EQ(stmt.diag.returnCode, 0);
  EXPECT_EQ(stmt.diag.count(), 0u);
}

TEST_F(DiagFixture, GetDiagRecCutsTextButReportsItsFullLength) {
  ERROR_INFO* r = postError(&conn.diag, 30027);
  // Replaces the message with one of known length, so the expected numbers do not depend on the
  // message catalogue.
  r->text.assign(std::string(300, 'm'));
  char16_t state[6];
  int32_t native = 0;
  char16_t text[100];
  int16_t length = 0;
  // The record number starts at one, and 100 counts characters: 99 are stored with a terminator.
  // The answer 1 reports the cut, and the length is that of the full text.
  EXPECT_EQ(getDiagRec(&conn.diag, 1, state, &native, text, 100, &length), 1);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(std::u16string(text).size(), 99u);
  EXPECT_EQ(std::u16string(state), u"HY001");
  EXPECT_EQ(native, 30027);
  // Reading does not change the record.
  EXPECT_EQ(getDiagRec(&conn.diag, 1, state, &native, text, 100, &length), 1);
  EXPECT_EQ(r->text.length(), 300u);
}

TEST_F(DiagFixture, GetDiagFieldAnswersHeaderAndRecordFields) {
  postError(&stmt.diag, kWarning | 30016);
  char16_t buf[16] = {};
  int16_t length = 0;

  struct StateCase {
    int64_t bufferBytes;
    uint32_t result;
  };
  // This call counts in bytes. Five UTF-16 units take 10, so a buffer of 10 is enough without a
  // terminator, and only 8 brings the warning. The length is 10 in all three cases.
  for (StateCase c : {StateCase{12, 0}, StateCase{10, 0}, StateCase{8, 30002}}) {
    OutputSlot out(buf);
    EXPECT_EQ(getDiagField(&stmt.diag, 1, 4, out, c.bufferBytes, &length), c.result) << c.bufferBytes;
    EXPECT_EQ(length, 10);
  }

  OutputSlot origin(buf);
  EXPECT_EQ(getDiagField(&stmt.diag, 1, 8, origin, sizeof buf, &length), 0u);
  EXPECT_EQ(std::u16string(buf), u"ISO 9075");
  EXPECT_EQ(length, 16);

  // The name is derived from the statement type, so that must be set before the field is read.
  stmt.statementType = 85;
  char16_t fnbuf[32];
  OutputSlot fn(fnbuf);
  EXPECT_EQ(getDiagField(&stmt.diag, 0, 7, fn, sizeof fnbuf, &length), 0u);
  EXPECT_EQ(std::u16string(fnbuf), u"SELECT CURSOR");
  EXPECT_EQ(length, 26);

  OutputSlot none(fnbuf);
  // A connection's list does not have this field. The buffer still holds the name read above, so
  // the empty text and the zero length show that both outputs are reset on failure.
  EXPECT_EQ(getDiagField(&conn.diag, 0, 7, none, sizeof fnbuf, &length), 30042u);
  EXPECT_EQ(fnbuf[0], 0);
  EXPECT_EQ(length, 0);

  int64_t count = 0;
  OutputSlot rows(&count);
  EXPECT_EQ(getDiagField(&stmt.diag, 0, 3, rows, 8, &length), 0u);
  EXPECT_EQ(count, -1);  // the row count is not valid
  int16_t rc = 0;
  OutputSlot header(&rc);
  EXPECT_EQ(getDiagField(&stmt.diag, 0, 1, header, 2, &length), 0u);
  EXPECT_EQ(rc, 1);
}
