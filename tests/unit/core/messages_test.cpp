// The message module against the driver's own message table: every number
// the driver posts has a text, and no template reaches for an insert that
// the number's posters do not pass (such an insert would expand to nothing
// and leave a gap in the text).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/odbcerr.h"
#include "platform/zelcore_res.h"

namespace {

// Number -> how many inserts its posters pass (the most any poster passes).
// A number not listed is posted without inserts.
const std::map<uint32_t, unsigned> kInsertsPassed = {
    {30002, 1},  // the DECFLOAT parameter map passes the parameter number
    {30016, 1},  // the same
    {30018, 1},  // SQLPutData's second piece of a fixed-size type: the parameter
    {30039, 1},  // the field identifier
    {30042, 1},  // the parameter number (SQL_COLUMN_IGNORE on an old host)
    {30051, 1},  // the column's precision
    {30077, 1},  // the field identifier
    {30091, 1},  // the entry point whose worker failed with an exception
    {30126, 1},  // the column or parameter number
    {30144, 1},  // the parameter number
    {30149, 1},  // the statement type (SQLRowCount)
    {30159, 1},  // the parameter number
    {30160, 1},  // the column or parameter number
    {30190, 1},  // the parameter number
    {30195, 1},  // the enlistment step
    {30196, 1},  // the column number
    {30200, 2},  // the column or parameter number, the converter's text
    {30204, 1},  // the DECFLOAT library's code
    {30206, 1},  // the host data type
    {30207, 1},  // the column or parameter number
};

class MessageModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = zelcore::openResourceModule("zelodmsg.so"); }
  static void TearDownTestSuite() {
    zelcore::closeResourceModule(module_);
    module_ = nullptr;
  }

  static std::string text(uint32_t id) {
    std::vector<char> buf(4096);
    size_t n = zelcore::loadResourceString(module_, id, buf.data(), buf.size());
    return std::string(buf.data(), n);
  }

  // Every number that needs a text: the table's numbers, the prefixes, the
  // stand-in for a host text and the core-library return-code texts.
  static std::vector<uint32_t> numbersWithText() {
    std::vector<uint32_t> ids = {3000, 3001, 3002, 3003, 30098, 30135};
    for (const ErrorMessageRow& row : errorMessageTable())
      if (row.number != 0) ids.push_back(row.number);
    return ids;
  }

  static zelcore::ResourceModule* module_;
};

zelcore::ResourceModule* MessageModule::module_ = nullptr;

// The suite name is what `ctest -R messages` selects.
using messages = MessageModule;

TEST_F(messages, EveryPostedNumberHasItsText) {
  ASSERT_NE(module_, nullptr) << "zelodmsg.so cannot be opened";
  for (uint32_t id : numbersWithText()) EXPECT_FALSE(text(id).empty()) << "message " << id << " has no text";

  // Texts that are the system's own, word for word.
  const std::map<uint32_t, std::string> exact = {
      {3000, "[Nimbrel]"},
      {3001, "[ODBC Driver]"},
      {3002, "[Host]"},
      {30101, "Driver does not support this server version"},
  };
  for (const auto& [id, want] : exact) EXPECT_EQ(text(id), want) << "message " << id;

  // Host errors take their text from the host.
  EXPECT_EQ(text(30176), "");
  EXPECT_EQ(text(30995), "");
}

// The highest insert number a template uses, as the driver expands it; a
// '%' that is neither an insert nor "%%" (or an unclosed !conversion!) is
// reported through `fault`.
unsigned highestInsert(const std::string& t, std::string& fault) {
  unsigned highest = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') continue;
    if (i + 1 == t.size()) {
      fault = "a lone '%' at the end";
      return highest;
    }
    char c = t[++i];
    if (c == '%') continue;
    if (c < '1' || c > '9') {
      fault = std::string("a stray '%") + c + "'";
      return highest;
    }
    unsigned n = static_cast<unsigned>(c - '0');
    if (i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') n = n * 10 + static_cast<unsigned>(t[++i] - '0');
    if (i + 1 < t.size() && t[i + 1] == '!') {
      size_t close = t.find('!', i + 2);
      if (close == std::string::npos) {
        fault = "an unclosed conversion";
        return highest;
      }
      i = close;
    }
    if (n > highest) highest = n;
  }
  return highest;
}

TEST_F(messages, TemplatesUseOnlyTheInsertsTheirPostersPass) {
  ASSERT_NE(module_, nullptr) << "zelodmsg.so cannot be opened";
  for (uint32_t id : numbersWithText()) {
    const std::string t = text(id);
    auto passed = kInsertsPassed.find(id);
    unsigned allowed = passed == kInsertsPassed.end() ? 0 : passed->second;
    std::string fault;
    unsigned highest = highestInsert(t, fault);
    EXPECT_EQ(fault, "") << "message " << id << ": " << t;
    EXPECT_LE(highest, allowed) << "message " << id << " uses insert %" << highest << " but its posters pass "
                                << allowed << ": " << t;
  }
}

}  // namespace
