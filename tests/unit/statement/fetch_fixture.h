// A statement with an open result over a scripted conversation, for the
// fetch tests: the IRD is built from a fixture format, the open's reply
// (with or without a first block) is put in place as the open leaves it,
// and every further request is answered from a script that the test
// fills and that records what came.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/odbcerr.h"
#include "host/wire/hostreply.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"
#include "tests/support/signonserver.h"
#include "tests/unit/host/host_fixture.h"
#include "tests/unit/statement/format_items.h"

namespace fetchtest {

using formats::Bytes;
using formats::Field;

// One cell of a fixture row: its bytes in the row, or NULL.
struct Cell {
  Bytes bytes;
  bool null = false;
};

inline Cell integer(int32_t v) {
  Bytes b(4);
  wire::put32(b.data(), static_cast<uint32_t>(v));
  return {b};
}
// A VARCHAR(capacity) in CCSID 37: u16 length, the text, padding.
inline Cell varchar(const std::string& text, uint32_t capacity, uint16_t prefix = 0xFFFF) {
  Bytes b(2 + capacity, 0);
  wire::put16(b.data(), prefix == 0xFFFF ? static_cast<uint16_t>(text.size()) : prefix);
  Bytes e = formats::ebcdic(text);
  std::copy(e.begin(), e.begin() + std::min<size_t>(e.size(), capacity), b.begin() + 2);
  return {b};
}
inline Cell nullOf(uint32_t length) { return {Bytes(length, 0), true}; }

// The result data item of rows of cells (indicators of 2 bytes).
inline Bytes block(const std::vector<std::vector<Cell>>& rows, uint32_t rowLength) {
  const uint16_t columns = rows.empty() ? 0 : static_cast<uint16_t>(rows[0].size());
  Bytes body;
  for (const auto& row : rows)
    for (const Cell& c : row) {
      Bytes ind(2, c.null ? 0xFF : 0x00);
      formats::append(body, ind);
    }
  for (const auto& row : rows)
    for (const Cell& c : row) formats::append(body, c.bytes);
  return formats::resultData(static_cast<uint32_t>(rows.size()), columns, 2, rowLength, body);
}

// A reply of the SQL server: header with class and return code, then the
// given items (each a whole item with its head).
inline Bytes reply(uint16_t requestId, uint16_t errorClass, int32_t returnCode, const std::vector<Bytes>& items) {
  zeltest::ReplyBuilder b(0xE004, requestId, errorClass, returnCode);
  Bytes frame = b.bytes();
  for (const Bytes& i : items) formats::append(frame, i);
  wire::put32(frame.data(), static_cast<uint32_t>(frame.size()));
  return frame;
}

// The host side: replies to requests that want one, in order; a request
// beyond the script answers class 1, SQLCODE 100.
struct Script {
  std::mutex lock;
  std::deque<Bytes> replies;
  std::vector<Bytes> requests;
  void push(Bytes r) {
    std::lock_guard<std::mutex> g(lock);
    replies.push_back(std::move(r));
  }
  Bytes answer(const Bytes& request) {
    std::lock_guard<std::mutex> g(lock);
    requests.push_back(request);
    if (wire::get32(&request[20]) == 0) return {};
    if (replies.empty()) return reply(wire::get16(&request[18]), 1, 100, {});
    Bytes r = replies.front();
    replies.pop_front();
    return r;
  }
  // The FETCH requests (0x180B) seen so far.
  std::vector<Bytes> fetches() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<Bytes> out;
    for (const Bytes& r : requests)
      if (wire::get16(&r[18]) == 0x180B) out.push_back(r);
    return out;
  }
};

// The items of a request after its header: (code point, data).
inline std::vector<std::pair<uint16_t, Bytes>> itemsOf(const Bytes& request) {
  std::vector<std::pair<uint16_t, Bytes>> out;
  for (size_t at = 40; at + 6 <= request.size();) {
    const uint32_t ll = wire::get32(&request[at]);
    if (ll < 6 || at + ll > request.size()) break;
    out.emplace_back(wire::get16(&request[at + 4]), Bytes(request.begin() + at + 6, request.begin() + at + ll));
    at += ll;
  }
  return out;
}

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::HostOptions o = hosttest::hostOptions();
    o.onRequest = [this](const Bytes& r) { return answer(r); };
    server = std::make_unique<zeltest::SignonTestServer>(o);
    ASSERT_TRUE(k.signOn(*server));
    k.conn->serverLevel = 71;
    uint32_t id = 0;
    stmt = std::make_unique<STATEMENT_INFO>(k.conn, &id);
  }
  void TearDown() override {
    stmt.reset();
    server.reset();
  }
  // What the host answers a request (on the host's thread).
  virtual Bytes answer(const Bytes& request) { return script.answer(request); }

  // A query described by `fields` and opened; the open's reply (`open`)
  // is what the open left in the statement's first reply holder.
  void openQuery(const std::vector<Field>& fields, const Bytes& open, bool scrollable = false) {
    STATEMENT_INFO& s = *stmt;
    s.statementType = kStmtTypeSelect;
    s.resultKind = kResultQuery;
    s.state = kStmtCursorOpen;
    if (scrollable) s.attributes.cursorType = SQL_CURSOR_STATIC;
    Bytes format = formats::extendedFormat(0x380C, fields);
    ASSERT_EQ(odbcDescBldDescrFromDtaFmtStrm(&s, &s.ird, format.data(), nullptr), 0u);
    releaseReply(&s.replies[0]);
    HOST_REPLY r = hosttest::replyFrom(open);
    ASSERT_EQ(parseReply(s, &r), 0u);
    s.replies[0] = r;
    resetFetchPosition(s);
    if (r.resultData) {
      ASSERT_EQ(startFirstBlock(s), 0u);
    } else if (r.errorClass == 1 && r.returnCode == 100) {
      s.fetch.pendingSqlcode = 100;
    }
  }

  // One call as the frame makes it: diagnostics cleared, the SQLRETURN.
  template <typename Work>
  int call(Work&& work) {
    clearErrors(&stmt->diag);
    uint32_t rc = work();
    return sqlReturnOf(stmt->diag, rc);
  }
  int fetch() {
    return call([&] { return odbcFetch(*stmt); });
  }
  int scroll(uint16_t orientation, int64_t offset = 0) {
    return call([&] { return fetchScroll(*stmt, orientation, offset); });
  }
  int getData(uint16_t column, int16_t cType, void* target, int64_t length, int64_t* indicator) {
    return call([&] { return odbcGetData(*stmt, column, cType, target, length, indicator); });
  }
  int bind(uint16_t column, int16_t cType, void* target, int64_t length, int64_t* indicator) {
    return call([&] {
      return bindCol(stmt->activeArd, column, cType, target, length, indicator, stmt->ird.columns.count, &stmt->diag);
    });
  }
  void rowset(uint32_t size) { stmt->activeArd->arraySize = size; }

  // The SQLSTATE, row and column of diagnostic record i.
  std::string state(size_t i = 0) const { return i < stmt->diag.count() ? stmt->diag.records[i]->sqlstate : ""; }
  int64_t rowOf(size_t i = 0) const { return stmt->diag.records[i]->row; }
  int32_t columnOf(size_t i = 0) const { return stmt->diag.records[i]->column; }

  Script script;
  std::unique_ptr<zeltest::SignonTestServer> server;
  hosttest::Connection k;
  std::unique_ptr<STATEMENT_INFO> stmt;
};

// INTEGER (nullable) and VARCHAR(10) (nullable): rows of 16 bytes.
inline std::vector<Field> intAndText() { return {{497, 4, "N"}, {449, 12, "T"}}; }
inline std::vector<Cell> row(int32_t n, const std::string& text) { return {integer(n), varchar(text, 10)}; }
// Rows first..last of (n, "R<n>").
inline std::vector<std::vector<Cell>> rows(int32_t first, int32_t last) {
  std::vector<std::vector<Cell>> out;
  for (int32_t n = first; n <= last; ++n) out.push_back(row(n, "R" + std::to_string(n)));
  return out;
}
inline Bytes blockReply(uint16_t requestId, uint16_t errorClass, int32_t returnCode,
                        const std::vector<std::vector<Cell>>& r) {
  return reply(requestId, errorClass, returnCode, {block(r, 16)});
}

}  // namespace fetchtest
