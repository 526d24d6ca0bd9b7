// The statement request builders against byte vectors written by hand:
// request areas sized from their items, the prepare bitmap, open
// attributes and the open with its first block, cursor sensitivity,
// statement kinds, the request parameter block, and block sizing.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "host/wire/hostrequest.h"
#include "host/wire/hostccsid.h"
#include "host/wire/wire.h"
#include "platform/ccsid.h"
#include "statement/odbcsql.h"
#include "statement/sqlclassify.h"
#include "tests/unit/statement/desc_fixture.h"
#include "tests/unit/statement/format_items.h"

using formats::Bytes;

namespace {

class Builders : public desctest::Descriptors {
 protected:
  void SetUp() override {
    level(53);
    stmt.statementName.assign("STMT0002");
  }
  void level(uint8_t l) { conn.serverLevel = stmt.serverLevel = l; }

  // The request built so far: header and items.
  Bytes request() const { return Bytes(stmt.requestHeader, stmt.writeCursor); }
  Bytes items() const { return Bytes(stmt.requestHeader + kHeaderBytes, stmt.writeCursor); }
  uint32_t bitmap() const { return wire::get32(stmt.requestHeader + kHdrReplyBitmap); }
  uint16_t requestId() const { return wire::get16(stmt.requestHeader + kHdrRequestId); }
  bool inlineArea() const { return stmt.requestHeader == stmt.inlineRequest; }
  uint64_t capacity() const { return inlineArea() ? kInlineRequestBytes : stmt.heapSize; }
  // The code points of the items, in order.
  std::vector<uint16_t> codePoints() const {
    std::vector<uint16_t> out;
    for (const uint8_t* p = stmt.requestHeader + kHeaderBytes; p < stmt.writeCursor; p += wire::get32(p))
      out.push_back(wire::get16(p + 4));
    return out;
  }
  void done() { allocRequestBuffer(stmt, 0); }
};

Bytes item(uint16_t cp, const Bytes& data) {
  Bytes out(6);
  formats::put32(out, 0, static_cast<uint32_t>(6 + data.size()));
  formats::put16(out, 4, cp);
  formats::append(out, data);
  return out;
}
// A name converted to CCSID 37 with its CCSID and length.
Bytes nameItem(uint16_t cp, const std::string& name) {
  Bytes data = {0x00, 0x25, 0x00, static_cast<uint8_t>(name.size())};
  formats::append(data, formats::ebcdic(name));
  return item(cp, data);
}
Bytes u16Item(uint16_t cp, uint16_t v) { return item(cp, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) formats::append(out, p);
  return out;
}

std::u16string text(size_t chars) { return std::u16string(chars, u'x'); }

}  // namespace

// Every builder writes its request into the area it asked for: the inline
// area while the Part estimate and the items fit it, else a heap buffer of
// the larger of the two, which then holds the whole request.
TEST_F(Builders, RequestAreasAreSizedFromTheirItems) {
  // Prepare: a 200-character text estimates 783 bytes and stays inline; a
  // 300-character one estimates 1117 and goes to a heap of 1117.
  stmt.statementType = kStmtTypeSelect;
  for (auto [chars, inlineExpected, heap] : {std::tuple{200, true, 0}, {300, false, 1117}, {5000, false, 0}}) {
    std::u16string sql = text(static_cast<size_t>(chars));
    ASSERT_EQ(buildPrepareDescribe(stmt, sql.data(), sql.size() * 2), 0u);
    EXPECT_EQ(inlineArea(), inlineExpected) << chars;
    if (heap) {
      EXPECT_EQ(stmt.heapSize, static_cast<uint64_t>(heap)) << chars;
    }
    EXPECT_LE(request().size(), capacity()) << chars;
    done();
  }
  // Execute: 928 bytes of parameter data inline, 929 to a heap of 1025.
  for (auto [bytes, inlineExpected, heap] : {std::tuple{928, true, 0}, {929, false, 1025}, {100000, false, 100096}}) {
    Bytes data(static_cast<size_t>(bytes), 0x5A);
    ASSERT_EQ(buildExecute(stmt, data.data(), data.size(), 0), 0u);
    EXPECT_EQ(inlineArea(), inlineExpected) << bytes;
    if (heap) {
      EXPECT_EQ(stmt.heapSize, static_cast<uint64_t>(heap)) << bytes;
    }
    EXPECT_LE(request().size(), capacity()) << bytes;
    done();
  }
  // Open with its first block: 896 bytes inline, 897 on the heap; so is a
  // 128-character cursor name beside 896 bytes, and the whole request fits.
  struct Open {
    size_t data, cursor;
    bool inlineExpected;
  };
  level(55);
  conn.options.preFetch = 1;
  stmt.activeArd->arraySize = 10;
  for (const Open& o : {Open{896, 15, true}, Open{897, 15, false}, Open{896, 128, false}, Open{0, 128, true}}) {
    stmt.cursorName.assign(std::string(o.cursor, 'C'));
    Bytes data(o.data, 0x11);
    ASSERT_EQ(buildOpen(stmt, o.data ? data.data() : nullptr, data.size()), 0u);
    EXPECT_EQ(requestId(), kReqOpenDescribeFetch);
    EXPECT_EQ(inlineArea(), o.inlineExpected) << o.data << " " << o.cursor;
    EXPECT_LE(request().size(), capacity()) << o.data << " " << o.cursor;
    if (!o.inlineExpected) {
      EXPECT_GE(stmt.heapSize, o.data + 128) << o.data << " " << o.cursor;
    }
    done();
  }
}

// The statement's parameter data block is built where an execute request
// carries it: the request goes out of that buffer, byte for byte the
// request a copy of the block gives, and the two buffers trade places
// from one execution to the next.
TEST_F(Builders, AnExecuteSendsTheDataBlockFromWhereItWasBuilt) {
  for (uint64_t bytes : {uint64_t{929}, uint64_t{5000}, uint64_t{5000}, uint64_t{100000}, uint64_t{5000}}) {
    Bytes block(bytes);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + bytes);
    ASSERT_EQ(buildExecute(stmt, block.data(), block.size(), 0), 0u);
    const Bytes copied = request();
    stmt.requestHeader = nullptr;

    if (!stmt.paramData || stmt.paramDataRoom < executeRequestRoom(bytes)) {
      stmt.paramData.reset(new uint8_t[executeRequestRoom(bytes)]);
      stmt.paramDataRoom = executeRequestRoom(bytes);
    }
    uint8_t* built = stmt.paramData.get();
    std::copy(block.begin(), block.end(), built + kExecuteDataOffset);
    ASSERT_EQ(buildExecute(stmt, built + kExecuteDataOffset, bytes, 0), 0u);
    EXPECT_EQ(stmt.requestHeader, built) << bytes;
    EXPECT_EQ(stmt.heapBuffer, built) << bytes;
    EXPECT_NE(stmt.paramData.get(), built) << bytes;
    EXPECT_EQ(request(), copied) << bytes;
    EXPECT_EQ(codePoints(), std::vector<uint16_t>{kCpParameterData}) << bytes;
    // As a send leaves it: the request done, its buffer kept.
    stmt.requestHeader = nullptr;
  }
  done();
}

TEST_F(Builders, PrepareBitmaps) {
  std::u16string sql = u"SELECT A FROM T";
  struct Case {
    uint16_t type;
    uint32_t markers;
    uint32_t flags;
    uint8_t level;
    uint16_t extendedColInfo;
    uint32_t bitmap;
  } cases[] = {
      {kStmtTypeSelect, 0, 0, 53, 0, 0x8A000000},
      {kStmtTypeSelect, 2, 0, 53, 0, 0x8A800000},
      // A lone {?=call P} has no marker the host describes.
      {kStmtTypeCall, 1, kParseReturnValue, 53, 0, 0x82000000},
      {kStmtTypeCall, 2, kParseReturnValue, 53, 0, 0x82800000},
      {kStmtTypeSelect, 0, 0, 52, 1, 0x8A020000},
      {kStmtTypeSelect, 0, 0, 51, 1, 0x8A000000},
  };
  stmt.applicationText = 1;
  for (const Case& c : cases) {
    stmt.statementType = c.type;
    stmt.markerCount = c.markers;
    stmt.parserFlags = c.flags;
    level(c.level);
    conn.options.extendedColInfo = c.extendedColInfo;
    ASSERT_EQ(buildPrepareDescribe(stmt, sql.data(), sql.size() * 2), 0u);
    EXPECT_EQ(requestId(), kReqPrepareDescribe);
    EXPECT_EQ(bitmap(), c.bitmap) << c.type << " " << c.markers;
    EXPECT_EQ(wire::get16(stmt.requestHeader + kHdrRpbHandle), stmt.hostStatementId);
    std::vector<uint16_t> expected = {kCpStatementText};
    if (c.bitmap & 0x00020000) expected.insert(expected.begin(), kCpExtendedColumnInfo);
    EXPECT_EQ(codePoints(), expected);
    done();
  }
  // From level 54 the text has a 4-byte length; as Unicode it is UTF-16
  // big-endian in CCSID 13488.
  level(54);
  stmt.unicodeMode = 1;
  conn.options.extendedColInfo = 0;
  std::u16string ab = u"AB";
  ASSERT_EQ(buildPrepareDescribe(stmt, ab.data(), 4), 0u);
  EXPECT_EQ(items(), item(kCpLongStatementText, {0x34, 0xB0, 0, 0, 0, 4, 0, 'A', 0, 'B'}));
  done();
}

TEST_F(Builders, OpenAttributesAndTheFirstBlock) {
  stmt.statementType = kStmtTypeSelect;
  stmt.markerCount = 0;
  conn.options.preFetch = 1;
  struct Case {
    uint32_t accessMode;
    uint8_t readOnlyText, forUpdate;
    uint32_t concurrency;
    uint16_t concurrencyOption;
    uint8_t direct;
    uint8_t attributes;
    uint16_t request;
  } cases[] = {
      {SQL_MODE_READ_WRITE, 1, 0, SQL_CONCUR_READ_ONLY, 1, 0, 0x80, kReqOpenDescribeFetch},
      {SQL_MODE_READ_ONLY, 0, 0, SQL_CONCUR_READ_ONLY, 1, 0, 0x80, kReqOpenDescribeFetch},
      {SQL_MODE_READ_WRITE, 0, 0, SQL_CONCUR_READ_ONLY, 0, 0, 0x80, kReqOpenDescribeFetch},
      {SQL_MODE_READ_WRITE, 0, 0, SQL_CONCUR_READ_ONLY, 1, 0, 0xF0, kReqOpenDescribeFetch},
      // FOR UPDATE is never read-only and never fetches with the open.
      {SQL_MODE_READ_ONLY, 1, 1, SQL_CONCUR_READ_ONLY, 0, 0, 0xF0, kReqOpenDescribe},
      {SQL_MODE_READ_WRITE, 1, 0, SQL_CONCUR_LOCK, 0, 0, 0x80, kReqOpenDescribe},
      // Straight from SQLExecDirectW the open carries no block.
      {SQL_MODE_READ_WRITE, 1, 0, SQL_CONCUR_READ_ONLY, 0, 1, 0x80, kReqOpenDescribe},
  };
  for (const Case& c : cases) {
    conn.accessMode = c.accessMode;
    stmt.readOnlyCursor = c.readOnlyText;
    stmt.forUpdate = c.forUpdate;
    stmt.attributes.concurrency = c.concurrency;
    conn.options.concurrency = c.concurrencyOption;
    stmt.direct = c.direct;
    ASSERT_EQ(buildOpen(stmt, nullptr, 0), 0u);
    EXPECT_EQ(requestId(), c.request);
    const Bytes open = request();
    EXPECT_EQ(Bytes(open.begin() + 40, open.begin() + 47), item(kCpOpenAttributes, {c.attributes}));
    EXPECT_EQ(bitmap(), c.request == kReqOpenDescribeFetch ? 0x86000000u : 0x82000000u);
    done();
  }
  // The parameter data, cursor and statement names follow, and with data
  // the marker-descriptor handle is set.
  stmt.direct = 1;
  stmt.cursorName.assign("C1");
  Bytes data = {1, 2, 3};
  ASSERT_EQ(buildOpen(stmt, data.data(), data.size()), 0u);
  EXPECT_EQ(items(), join({item(kCpOpenAttributes, {0x80}), item(kCpParameterData, data),
                           nameItem(kCpCursorName, "C1"), nameItem(kCpStatementName, "STMT0002")}));
  EXPECT_EQ(wire::get16(stmt.requestHeader + kHdrPmdHandle), stmt.hostStatementId);
  done();
}

namespace {

// Counts the conversions that go through the service.
class CountingService : public ConverterService {
 public:
  uint32_t convert(zelcore::Converter* c, const void* source, uint32_t sourceLength, void* target,
                   uint32_t targetLength, zelcore::CONVERSION_STATUS* status) override {
    ++conversions;
    return ConverterService::convert(c, source, sourceLength, target, targetLength, status);
  }
  int conversions = 0;
};

}  // namespace

// The cursor and statement names of an open are converted once: the next
// opens send the same items again, and a new name, or new converters for
// another job CCSID, convert afresh.
TEST_F(Builders, TheNamesOfAnOpenAreConvertedOnce) {
  CountingService counting;
  setConverterService(&counting);
  stmt.statementType = kStmtTypeSelect;
  stmt.markerCount = 0;
  stmt.cursorName.assign("C1");
  auto open = [&] {
    counting.conversions = 0;
    EXPECT_EQ(buildOpen(stmt, nullptr, 0), 0u);
    const Bytes all = items();
    done();
    return all;
  };
  const Bytes head = item(kCpOpenAttributes, {0x80});
  const Bytes first = open();
  EXPECT_EQ(first, join({head, nameItem(kCpCursorName, "C1"), nameItem(kCpStatementName, "STMT0002")}));
  EXPECT_EQ(counting.conversions, 2);
  EXPECT_EQ(open(), first);
  EXPECT_EQ(counting.conversions, 0);

  stmt.cursorName.assign("C2");
  EXPECT_EQ(open(), join({head, nameItem(kCpCursorName, "C2"), nameItem(kCpStatementName, "STMT0002")}));
  EXPECT_EQ(counting.conversions, 1);

  // The job CCSID 273 (0x0111): its own converters and items.
  stmt.jobCcsid = 273;
  stmt.jobCcsidWire = wire::swap16(273);
  createConverters(stmt);
  const Bytes again = open();
  EXPECT_EQ(counting.conversions, 2);
  ASSERT_EQ(again.size(), first.size());
  EXPECT_EQ(Bytes(again.begin() + 13, again.begin() + 15), (Bytes{0x01, 0x11}));
  setConverterService(nullptr);
}

TEST_F(Builders, CursorSensitivity) {
  stmt.statementType = kStmtTypeSelect;
  stmt.direct = 1;
  struct Case {
    uint32_t cursorType;
    uint16_t option;
    uint8_t set;
    uint32_t attribute;
    uint8_t level;
    uint64_t maxRows;
    std::vector<uint16_t> codePoints;
    uint16_t value;
  } cases[] = {
      {SQL_CURSOR_STATIC, 0, 0, 0, 53, 0, {kCpOpenAttributes, kCpSensitivity}, 1},
      {SQL_CURSOR_STATIC, 0, 1, SQL_INSENSITIVE, 53, 0, {kCpOpenAttributes, kCpSensitivity}, 3},
      {SQL_CURSOR_DYNAMIC, 0, 0, 0, 53, 0, {kCpOpenAttributes, kCpSensitivity}, 2},
      {SQL_CURSOR_DYNAMIC, 0, 0, 0, 53, 50, {kCpOpenAttributes, kCpSensitivity, kCpMaxRows}, 2},
      {SQL_CURSOR_KEYSET_DRIVEN, 1, 0, 0, 52, 0, {kCpOpenAttributes, kCpSensitivity}, 2},
      {SQL_CURSOR_FORWARD_ONLY, 1, 0, 0, 52, 0, {kCpOpenAttributes, kCpSensitivity}, 5},
      {SQL_CURSOR_FORWARD_ONLY, 2, 0, 0, 52, 0, {kCpOpenAttributes, kCpSensitivity}, 4},
      {SQL_CURSOR_FORWARD_ONLY, 0, 0, 0, 52, 0, {kCpOpenAttributes}, 0},
      // Below level 52 a forward-only cursor sends none.
      {SQL_CURSOR_FORWARD_ONLY, 1, 0, 0, 51, 0, {kCpOpenAttributes}, 0},
  };
  for (const Case& c : cases) {
    stmt.attributes.cursorType = c.cursorType;
    conn.options.cursorSensitivity = c.option;
    stmt.sensitivitySet = c.set;
    stmt.attributes.sensitivity = c.attribute;
    stmt.attributes.maxRows = c.maxRows;
    level(c.level);
    ASSERT_EQ(buildOpen(stmt, nullptr, 0), 0u);
    std::vector<uint16_t> cps = codePoints();
    cps.resize(cps.size() - 2);  // the two names
    EXPECT_EQ(cps, c.codePoints) << c.cursorType << " " << c.option;
    if (c.value) {
      EXPECT_EQ(wire::get16(stmt.requestHeader + 47 + 6), c.value) << c.cursorType << " " << c.option;
    }
    if (c.maxRows) {
      EXPECT_EQ(wire::get32(stmt.requestHeader + 55 + 6), c.maxRows);
    }
    EXPECT_EQ(stmt.sensitivitySent, c.cursorType != SQL_CURSOR_FORWARD_ONLY);
    done();
  }
}

TEST_F(Builders, StatementKindsAndTheRequestParameterBlock) {
  struct Case {
    uint16_t type;
    uint32_t flags;
    uint16_t kind;
  } cases[] = {{kStmtTypeSelect, 0, 2},     {kStmtTypeCall, 0, 3},
               {kStmtTypeConnect, 0, 6},    {kStmtTypeDisconnect, 0, 6},
               {kStmtTypeInsert, kParseBlockedInsert, 7}, {kStmtTypeMerge, kParseBlockedMerge, 8},
               {kStmtTypeInsert, 0, 1},     {kStmtTypeUpdate, 0, 1}};
  for (const Case& c : cases) {
    stmt.statementType = c.type;
    stmt.parserFlags = c.flags;
    EXPECT_EQ(statementKind(stmt), c.kind) << c.type;
  }
  // Create: package flag, open attributes, statement and cursor names and
  // the kind; below level 51 the compression item comes first.
  stmt.statementType = kStmtTypeUpdate;
  stmt.parserFlags = 0;
  stmt.cursorName.assign("SQL_CUR1");
  ASSERT_EQ(buildCreateRPB(stmt), 0u);
  EXPECT_EQ(requestId(), kReqCreateRpb);
  EXPECT_EQ(bitmap(), 0u);
  EXPECT_EQ(items(), join({item(kCpUsesPackage, {0}), item(kCpOpenAttributes, {0xF0}),
                           nameItem(kCpStatementName, "STMT0002"), nameItem(kCpCursorName, "SQL_CUR1"),
                           u16Item(kCpStatementKind, 1)}));
  done();
  level(50);
  ASSERT_EQ(buildCreateRPB(stmt), 0u);
  EXPECT_EQ(codePoints().front(), kCpCompression);
  done();
  // Change: the empty package name, and only the names given; the query
  // timeout while timeouts are in force and the attribute changed.
  level(53);
  conn.options.queryTimeout = 2;
  stmt.attributes.queryTimeout = 30;
  BoundedString<128> cursor("NEWNAME");
  ASSERT_EQ(buildChangeRPB(stmt, nullptr, &cursor), 0u);
  EXPECT_EQ(requestId(), kReqChangeRpb);
  EXPECT_EQ(items(), join({item(kCpUsesPackage, {0}), item(kCpPackageName, {}), item(kCpOpenAttributes, {0xF0}),
                           nameItem(kCpCursorName, "NEWNAME"), u16Item(kCpStatementKind, 1),
                           item(kCpQueryTimeout, {0, 0, 0, 30})}));
  done();
  // CONNECT goes as 0x1809 with the kind 6; other statements as 0x1806.
  std::u16string sql = u"CONNECT TO X";
  stmt.statementType = kStmtTypeConnect;
  ASSERT_EQ(buildExecuteImmediate(stmt, sql.data(), sql.size() * 2), 0u);
  EXPECT_EQ(requestId(), kReqExecuteConnect);
  EXPECT_EQ(codePoints(), (std::vector<uint16_t>{kCpStatementText, kCpCursorName, kCpStatementKind}));
  EXPECT_EQ(Bytes(stmt.writeCursor - 8, stmt.writeCursor), u16Item(kCpStatementKind, 6));
  done();
  stmt.statementType = kStmtTypeDelete;
  ASSERT_EQ(buildExecuteImmediate(stmt, sql.data(), sql.size() * 2), 0u);
  EXPECT_EQ(requestId(), kReqExecuteImmediate);
  EXPECT_EQ(codePoints(), (std::vector<uint16_t>{kCpStatementText, kCpCursorName}));
  done();
  // The close carries its reuse value.
  ASSERT_EQ(buildCloseCursor(stmt, kCloseFreed), 0u);
  EXPECT_EQ(items(), item(kCpCloseOption, {0xF0}));
  done();
}

TEST_F(Builders, RowsPerBlockByRowsAndByBytes) {
  conn.options.blockFetch = 1;
  conn.options.blockSizeKb = 256;
  conn.options.maxFieldLength = 32;
  conn.modLevel = stmt.modLevel = 14;
  stmt.statementType = kStmtTypeSelect;
  struct Case {
    uint32_t rowLength;
    uint32_t locators;
    uint32_t rowset;
    uint32_t blockAttribute;
    uint8_t modLevel;
    uint16_t orientation;
    uint32_t rows;
    uint32_t bytes;
  } cases[] = {
      {100, 0, 1, 0, 14, 0, 2621, 262144},
      {100, 0, 1, 0, 13, 0, 2621, 0},
      {0, 0, 1, 0, 14, 0, 32767, 262144},
      {200, 2, 1, 0, 14, 0, 3, 262144},
      {100, 0, 1, 50, 14, 0, 50, 262144},
      {100, 0, 1, 5000, 14, 0, 2621, 262144},
      {100, 0, 10, 0, 14, 0, 10, 0},
      {100, 0, 1, 0, 14, SQL_FETCH_LAST, 1, 0},
  };
  for (const Case& c : cases) {
    stmt.ird.hostRowLength = c.rowLength;
    ASSERT_EQ(setCount(&stmt.ird, c.locators + 1, &stmt.diag), 0u);
    for (uint32_t i = 1; i <= c.locators + 1; ++i) stmt.ird.columns.at(i)->hostType = i <= c.locators ? 960 : 496;
    stmt.activeArd->arraySize = c.rowset;
    stmt.attributes.rowsPerBlock = c.blockAttribute;
    conn.modLevel = c.modLevel;
    EXPECT_EQ(rowsPerBlock(stmt, c.orientation), c.rows) << c.rowLength << " " << c.blockAttribute;
    EXPECT_EQ(stmt.fetch.rowsPerBlock, c.rows);
    EXPECT_EQ(stmt.fetch.blockBytes, c.bytes) << c.rowLength << " " << c.modLevel;
  }
  // FOR UPDATE gets one row a block, unless the host opened it read-only;
  // a rowset completed across blocks asks for what is still missing.
  stmt.activeArd->arraySize = 10;
  stmt.forUpdate = 1;
  EXPECT_EQ(rowsPerBlock(stmt, 0), 1u);
  EXPECT_EQ(stmt.fetch.oneRowPerBlock, 1);
  stmt.openedReadOnly = 1;
  EXPECT_EQ(rowsPerBlock(stmt, 0), 10u);
  EXPECT_EQ(rowsPerBlock(stmt, 0, 4), 6u);
}
