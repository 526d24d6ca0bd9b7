// A statement with its four implicit descriptors on a connection that never
// signed on (job CCSID 37, UTF-8 client), for the descriptor tests: field
// reads and writes, and the records of results built from fixture items.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/wire/hostccsid.h"
#include "host/wire/wire.h"
#include "statement/odbcdesc.h"
#include "statement/stmtinfo.h"

namespace desctest {

using Bytes = std::vector<uint8_t>;

// A connection whose converters exist before its statement takes them.
struct CONNECTION_WITH_CODE_PAGES {
  CONNECTION_WITH_CODE_PAGES() {
    conn.jobCcsid = 37;
    conn.jobCcsidWire = wire::swap16(37);
    conn.clientCodePage = 1208;
    conn.graphicCcsid = 13488;
    createConverters(conn);
  }
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn{&env};
};

class Descriptors : public ::testing::Test {
 protected:
  CONNECTION_WITH_CODE_PAGES base;
  CONNECT_INFO& conn = base.conn;
  uint32_t idResult = 0;
  STATEMENT_INFO stmt{&conn, &idResult};

  // The first record's SQLSTATE ("" when none) and the diagnostics cleared.
  std::string takeState(ERROR_LIST* list) {
    std::string s = list->count() ? list->records[0]->sqlstate : "";
    clearErrors(list);
    return s;
  }
  std::string takeState() { return takeState(&stmt.diag); }

  uint32_t set(DESCRIPTOR_INFO* d, int32_t rec, int32_t field, uint64_t value) {
    return setField(d, rec, field, value, 0, d->diag());
  }
  // A numeric field read whole (its width is the length reported).
  int64_t get(DESCRIPTOR_INFO* d, int32_t rec, int32_t field, uint32_t* rc = nullptr) {
    int64_t value = 0;
    OutputSlot out(&value);
    uint64_t length = 0;
    uint32_t r = getField(d, static_cast<uint32_t>(rec), field, out, 8, &length, d->diag());
    if (rc) *rc = r;
    if (length == 2) return static_cast<int16_t>(value);
    if (length == 4) return static_cast<int32_t>(value);
    return value;
  }
  // A string field as UTF-8 text, with its reported byte length.
  std::string getText(DESCRIPTOR_INFO* d, int32_t rec, int32_t field, int32_t bufferBytes = 512,
                      uint64_t* length = nullptr) {
    char16_t buffer[300] = {};
    OutputSlot out(buffer);
    uint64_t l = 0;
    getField(d, static_cast<uint32_t>(rec), field, out, bufferBytes, &l, d->diag());
    if (length) *length = l;
    std::string s;
    for (const char16_t* p = buffer; *p; ++p) s += static_cast<char>(*p);
    return s;
  }
  // Job CCSID text of an ASCII name.
  Bytes host(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    Bytes out(text.size() * 2 + 8);
    uint64_t length = out.size();
    convertWideToHost(stmt, wide.data(), out.data(), wide.size() * 2, &length);
    out.resize(length);
    return out;
  }
  // An IRD of n records described as `type` on a prepared statement.
  DESCRIPTOR_RECORD* describe(uint32_t n, int16_t type, uint16_t hostType = 0) {
    stmt.state = kStmtPrepared;
    EXPECT_EQ(setCount(&stmt.ird, n, &stmt.diag), 0u);
    for (uint32_t i = 1; i <= n; ++i) {
      stmt.ird.columns.at(i)->type = type;
      stmt.ird.columns.at(i)->hostType = hostType;
    }
    return stmt.ird.columns.at(1);
  }
};

inline void put16(Bytes& b, size_t at, uint16_t v) { wire::put16(b.data() + at, v); }
inline void put32(Bytes& b, size_t at, uint32_t v) { wire::put32(b.data() + at, v); }

}  // namespace desctest
