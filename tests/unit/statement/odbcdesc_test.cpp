// Descriptor records, the values derived from them, the fields that only
// implementation records answer, binding and copies, on a statement that
// never reaches a host.
#include "core/handletable.h"
#include "tests/unit/statement/desc_fixture.h"

using desctest::Descriptors;

TEST_F(Descriptors, RecordsGrowOnDemandAndOutliveALowerCount) {
  DESCRIPTOR_INFO* apd = &stmt.apd;
  EXPECT_EQ(atLeast(apd, 0, &stmt.diag), 0u);
  EXPECT_EQ(apd->columns.slots(), 1u);  // the bookmark record alone
  EXPECT_EQ(atLeast(apd, 5, &stmt.diag), 0u);
  EXPECT_EQ(apd->columns.slots(), 6u);
  EXPECT_EQ(apd->columns.count, 5u);
  // A new APD record is SQL_C_DEFAULT with no parameter type; an IPD
  // record has no type and is an input parameter.
  EXPECT_EQ(apd->columns.at(5)->type, 99);
  EXPECT_EQ(apd->columns.at(5)->parameterType, 0);
  ASSERT_EQ(atLeast(&stmt.ipd, 1, &stmt.diag), 0u);
  EXPECT_EQ(stmt.ipd.columns.at(1)->type, 0);
  EXPECT_EQ(stmt.ipd.columns.at(1)->parameterType, SQL_PARAM_INPUT);

  apd->columns.at(4)->length = 44;
  DESCRIPTOR_RECORD* fourth = apd->columns.at(4);
  EXPECT_EQ(atLeast(apd, 2, &stmt.diag), 0u);
  EXPECT_EQ(apd->columns.count, 2u);
  EXPECT_EQ(apd->columns.slots(), 6u);
  EXPECT_EQ(atLeast(apd, 4, &stmt.diag), 0u);
  EXPECT_EQ(apd->columns.at(4), fourth);
  EXPECT_EQ(fourth->length, 44u);
  EXPECT_EQ(takeState(), "");
}

// No count from the application or the host allocates beyond
// SQL_DESC_COUNT's range.
TEST_F(Descriptors, ACountOutsideTheSixteenBitRangeAllocatesNothing) {
  struct Case {
    const char* what;
    uint32_t rc;
    const char* state;
    uint32_t (*call)(STATEMENT_INFO&);
  };
  const Case cases[] = {
      {"records for 40000", 30077, "07009", [](STATEMENT_INFO& s) { return atLeast(&s.ard, 40000, &s.diag); }},
      {"a host count of 32768", 30187, "HY000", [](STATEMENT_INFO& s) { return setCount(&s.ird, 32768, &s.diag); }},
      {"SQL_DESC_COUNT -1", 30077, "07009",
       [](STATEMENT_INFO& s) { return setField(&s.ard, 0, SQL_DESC_COUNT, ~uint64_t{0}, 0, &s.diag); }},
      {"SQL_DESC_COUNT 70000", 30077, "07009",
       [](STATEMENT_INFO& s) { return setField(&s.ard, 0, SQL_DESC_COUNT, 70000, 0, &s.diag); }},
      {"a record field of record 32768", 30077, "07009",
       [](STATEMENT_INFO& s) { return setField(&s.ard, 32768, SQL_DESC_LENGTH, 1, 0, &s.diag); }},
      {"column 65535 bound", 30077, "07009",
       [](STATEMENT_INFO& s) {
         static char buffer[4];
         return bindCol(&s.ard, 65535, SQL_C_CHAR, buffer, 4, nullptr, 0, &s.diag);
       }},
      {"parameter 0 bound", 30077, "07009",
       [](STATEMENT_INFO& s) { return bindParam(&s, 0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(stmt), c.rc) << c.what;
    EXPECT_EQ(takeState(), c.state) << c.what;
  }
  for (DESCRIPTOR_INFO* d : {&stmt.ard, &stmt.apd, &stmt.ird, &stmt.ipd}) {
    EXPECT_EQ(d->columns.slots(), 0u);
    EXPECT_EQ(d->columns.count, 0u);
  }
}

TEST_F(Descriptors, ACopiedRecordOwnsNothingOfItsSource) {
  DESCRIPTOR_RECORD source;
  source.type = SQL_VARCHAR;
  source.length = 30;
  source.name.assign(u"COL1");
  baseColumnNameBlock(&source)->assign(u"BASE");
  labelBlock(&source)->assign(u"Label");
  source.dataBuffer.reset(new uint8_t[16]);
  source.dataBufferSize = 16;
  source.ulDataLen_ = 5;
  {
    DESCRIPTOR_RECORD copy;
    tableNameBlock(&copy)->assign(u"OLD");  // what the target owned goes
    copyDescRecord(&copy, source);
    EXPECT_EQ(copy.type, SQL_VARCHAR);
    EXPECT_EQ(copy.length, 30u);
    EXPECT_TRUE(copy.name.view() == u"COL1");
    EXPECT_EQ(copy.baseColumnName, nullptr);
    EXPECT_EQ(copy.label, nullptr);
    EXPECT_EQ(copy.tableName, nullptr);
    EXPECT_EQ(copy.dataBuffer, nullptr);
    EXPECT_EQ(copy.ulDataLen_, 0u);
    releaseRecordBuffers(&copy);
  }
  // The source keeps all it owns (AddressSanitizer sees any double free).
  EXPECT_TRUE(source.baseColumnName->view() == u"BASE");
  EXPECT_TRUE(source.label->view() == u"Label");
  EXPECT_NE(source.dataBuffer, nullptr);
}

TEST_F(Descriptors, HostTypesGiveTheirSqlTypes) {
  struct Case {
    uint16_t hostType;
    uint16_t ccsid;
    uint32_t hostLength;
    bool binary;  // ForceTranslation 0
    int16_t type;
    uint8_t graphic;
    uint16_t ccsidAfter;
  };
  const Case cases[] = {
      {408, 65535, 100, true, SQL_LONGVARBINARY, 0, 65535},  // CLOB without a character set
      {408, 65535, 100, false, SQL_LONGVARCHAR, 0, 37},      // translated
      {464, 0, 20, true, SQL_VARCHAR, 1, 13488},             // VARGRAPHIC takes the graphic CCSID
      {464, 1200, 20, true, SQL_WVARCHAR, 1, 1200},
      {468, 13488, 2, true, SQL_WCHAR, 1, 13488},
      {412, 65535, 10, true, SQL_LONGVARBINARY, 1, 65535},
      {480, 0, 4, true, SQL_REAL, 0, 0},
      {480, 0, 8, true, SQL_DOUBLE, 0, 0},
      {452, 37, 10, true, SQL_CHAR, 0, 37},
      {452, 65535, 10, true, SQL_BINARY, 0, 65535},
      {392, 0, 26, true, SQL_TYPE_TIMESTAMP, 0, 0},
      {396, 37, 200, true, SQL_VARCHAR, 0, 37},
      {988, 1208, 0, true, -370, 0, 1208},
      {996, 0, 16, true, SQL_VARCHAR, 0, 0},
      {904, 0, 40, true, SQL_VARBINARY, 0, 0},
      {2000, 0, 4, true, SQL_CHAR, 0, 0},
  };
  for (const Case& c : cases) {
    DESCRIPTOR_RECORD r;
    r.hostType = c.hostType;
    r.ccsid = c.ccsid;
    r.hostLength = c.hostLength;
    r.graphic = 1;
    setTypeFromHostType(&r, 13488, 37, c.binary);
    EXPECT_EQ(r.type, c.type) << c.hostType << "/" << c.ccsid;
    EXPECT_EQ(r.graphic, c.graphic) << c.hostType;
    EXPECT_EQ(r.ccsid, c.ccsidAfter) << c.hostType << "/" << c.ccsid;
  }
}

TEST_F(Descriptors, SizesAndRadixDependOnTypeAndKind) {
  struct Case {
    uint16_t kind;
    int16_t type;
    uint64_t length;
    int16_t precision;
    uint8_t graphic;
    uint64_t columnSize;
    uint64_t octetLength;
    int32_t radix;
  };
  const Case cases[] = {
      {kDescIrd, SQL_INTEGER, 4, 10, 0, 10, 4, 10},
      {kDescIrd, SQL_DECIMAL, 17, 15, 0, 15, 17, 10},
      {kDescIrd, SQL_WVARCHAR, 20, 20, 1, 20, 40, 0},
      {kDescIrd, SQL_TYPE_TIMESTAMP, 16, 26, 0, 26, 16, 0},
      {kDescIpd, SQL_BIGINT, 8, 19, 0, 19, 8, 10},
      {kDescArd, SQL_C_CHAR, 20, 0, 0, 20, 20, 0},
      {kDescArd, SQL_C_SLONG, 4, 0, 0, 10, 0, 10},
      {kDescArd, SQL_C_DOUBLE, 8, 0, 0, 15, 8, 10},  // floating types answer 10
      {kDescApd, SQL_C_NUMERIC, 19, 31, 0, 31, 33, 10},
      {kDescApd, SQL_C_BIT, 1, 0, 0, 1, 1, 10},
  };
  for (const Case& c : cases) {
    DESCRIPTOR_RECORD r;
    r.type = c.type;
    r.length = c.length;
    r.precision = c.precision;
    r.graphic = c.graphic;
    EXPECT_EQ(columnSizeOfRecord(r, c.kind), c.columnSize) << c.kind << " " << c.type;
    EXPECT_EQ(octetLengthForSqlType(r), c.octetLength) << c.kind << " " << c.type;
    EXPECT_EQ(numPrecRadix(r, c.kind), c.radix) << c.kind << " " << c.type;
  }
}

TEST_F(Descriptors, ReportedTypesFollowTheConnection) {
  DESCRIPTOR_RECORD clob, link;
  clob.hostType = 408;
  clob.type = SQL_LONGVARCHAR;
  link.hostType = 396;
  link.type = SQL_VARCHAR;
  EXPECT_EQ(effectiveConciseType(stmt.ird, clob), SQL_LONGVARCHAR);
  conn.options.extendedType = 1;
  EXPECT_EQ(effectiveConciseType(stmt.ird, clob), -93);
  EXPECT_EQ(effectiveConciseType(stmt.ird, link), -92);
  conn.reportDatalink = 1;  // DATALINK alone is remapped then
  EXPECT_EQ(effectiveConciseType(stmt.ird, clob), SQL_LONGVARCHAR);
  EXPECT_EQ(effectiveConciseType(stmt.ird, link), -92);
}

// What an implementation row answers of its columns (the application
// descriptors' fields go through the Driver Manager in tests/dm/).
TEST_F(Descriptors, ImplementationRowFields) {
  DESCRIPTOR_RECORD* r = describe(1, SQL_INTEGER, 496);
  r->nullable = 0;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_LENGTH), 10);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_NULLABLE), SQL_NO_NULLS);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_UNSIGNED), SQL_FALSE);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_NUM_PREC_RADIX), 10);
  r->scale = 2;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_FIXED_PREC_SCALE), SQL_TRUE);

  r->type = SQL_TYPE_TIMESTAMP;
  r->hostType = 392;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_TYPE), SQL_DATETIME);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_UNSIGNED), SQL_TRUE);
  conn.options.convertDateTimeToChar = 4;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_DATETIME_INTERVAL_CODE), 0);
  stmt.diag.odbc3 = 0;  // an ODBC 2 application sees the timestamp as text
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_CONCISE_TYPE), SQL_CHAR);
  r->type = SQL_WVARCHAR;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_CONCISE_TYPE), SQL_VARCHAR);
  stmt.diag.odbc3 = 1;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_CONCISE_TYPE), SQL_WVARCHAR);

  // DECFLOAT keeps its byte length in the display size.
  r->hostType = 996;
  r->type = SQL_VARCHAR;
  r->displaySize = 8;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_DISPLAY_SIZE), 23);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_PRECISION), 16);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_SEARCHABLE), SQL_SEARCHABLE);
  r->displaySize = 16;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_DISPLAY_SIZE), 42);
  conn.options.mapDecimalFloatDescribe = 3;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_CONCISE_TYPE), SQL_DOUBLE);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_TYPE), SQL_DOUBLE);

  // Extended column information decides updatability, searchability and
  // identity; a read-only query's columns are not updatable.
  r->hostType = 496;
  r->type = SQL_INTEGER;
  stmt.statementType = 85;
  stmt.readOnlyCursor = 1;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_UPDATABLE), SQL_ATTR_READONLY);
  r->updatableCode = 0xF2;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_UPDATABLE), SQL_ATTR_READWRITE_UNKNOWN);
  r->searchableCode = 0xF2;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_SEARCHABLE), SQL_PRED_BASIC);
  r->columnFlags[0] = 0x80;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_AUTO_UNIQUE_VALUE), SQL_TRUE);
  r->columnFlags[0] = 0xC0;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_AUTO_UNIQUE_VALUE), SQL_FALSE);

  // Implementation-only and refused reads.
  uint32_t rc = 0;
  get(&stmt.ird, 1, SQL_DESC_DATA_PTR, &rc);
  EXPECT_EQ(rc, 30039u);
  EXPECT_EQ(takeState(), "HY091");
  get(&stmt.ird, 0, SQL_DESC_TYPE, &rc);
  EXPECT_EQ(takeState(), "07009");
  get(&stmt.ird, 2, SQL_DESC_TYPE, &rc);
  EXPECT_EQ(rc, 0u);
  EXPECT_TRUE(stmt.diag.has(kDiagNoData));
  clearErrors(&stmt.diag);
  // Before a prepare the row describes nothing.
  stmt.state = kStmtAllocated;
  get(&stmt.ird, 0, SQL_DESC_COUNT, &rc);
  EXPECT_EQ(rc, 30139u);
  EXPECT_EQ(takeState(), "HY007");
}

TEST_F(Descriptors, NamesOfAnImplementationRow) {
  DESCRIPTOR_RECORD* r = describe(1, SQL_VARCHAR, 448);
  conn.databaseName.assignNarrow("ZELHOST");
  r->name.assign(u"ORDER_TOTAL");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_LABEL), "ORDER_TOTAL");  // no label: the name
  labelBlock(r)->assign(u"Shown");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_LABEL), "Shown");
  baseColumnNameBlock(r)->assign(u"BASECOL");
  tableNameBlock(r)->assign(u"T1");
  baseTableNameBlock(r)->assign(u"BT1");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_BASE_COLUMN_NAME), "BASECOL");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_TABLE_NAME), "T1");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_BASE_TABLE_NAME), "BT1");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_CATALOG_NAME), "ZELHOST");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_SCHEMA_NAME), "");
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_UNNAMED), SQL_NAMED);

  // An expression has no base: empty names, unnamed, but the lengths of
  // the blocks are still reported without a buffer.
  r->noBaseColumn = 1;
  for (int field : {SQL_DESC_BASE_COLUMN_NAME, SQL_DESC_TABLE_NAME, SQL_DESC_BASE_TABLE_NAME, SQL_DESC_CATALOG_NAME})
    EXPECT_EQ(getText(&stmt.ird, 1, field), "") << field;
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_UNNAMED), SQL_UNNAMED);
  OutputSlot none(nullptr);
  uint64_t length = 0;
  EXPECT_EQ(getField(&stmt.ird, 1, SQL_DESC_BASE_COLUMN_NAME, none, 0, &length, &stmt.diag), 0u);
  EXPECT_EQ(length, 14u);
  EXPECT_EQ(getField(&stmt.ird, 1, SQL_DESC_CATALOG_NAME, none, 0, &length, &stmt.diag), 0u);
  EXPECT_EQ(length, 14u);

  // A name of 30 bytes into 10: 8 bytes and a NUL, its full length, 01004.
  r->name.assign(u"FIFTEEN_CHARS_X");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_NAME, 10, &length), "FIFT");
  EXPECT_EQ(length, 30u);
  EXPECT_EQ(takeState(), "01004");
  // An odd buffer length cuts on a whole unit.
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_NAME, 11, &length), "FIFT");
  EXPECT_EQ(takeState(), "01004");
  char16_t buffer[4];
  OutputSlot out(buffer);
  EXPECT_EQ(getField(&stmt.ird, 1, SQL_DESC_NAME, out, -2, &length, &stmt.diag), 30038u);
  EXPECT_EQ(takeState(), "HY090");
}

// SQL_DESC_TYPE SQL_DATETIME is the first of two steps: the interval code
// names the type and brings its defaults. The interval code alone (as
// SQLSetDescRec sets it) changes only the type.
TEST_F(Descriptors, DateAndTimeTypesArriveInTwoSteps) {
  DESCRIPTOR_INFO* ard = &stmt.ard;
  EXPECT_EQ(set(ard, 1, SQL_DESC_TYPE, SQL_DATETIME), 0u);
  EXPECT_EQ(get(ard, 1, SQL_DESC_TYPE), SQL_DATETIME);
  EXPECT_EQ(set(ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP), 0u);
  EXPECT_EQ(get(ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(get(ard, 1, SQL_DESC_PRECISION), 6);

  EXPECT_EQ(set(ard, 2, SQL_DESC_PRECISION, 3), 0u);
  EXPECT_EQ(setRec(ard, 2, SQL_DATETIME, SQL_CODE_TIMESTAMP, 16, 0, 0, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(get(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(get(ard, 2, SQL_DESC_PRECISION), 3);

  EXPECT_EQ(set(ard, 3, SQL_DESC_TYPE, SQL_C_TYPE_TIMESTAMP), 30145u);
  EXPECT_EQ(takeState(), "HY021");
  EXPECT_EQ(set(ard, 3, SQL_DESC_DATETIME_INTERVAL_CODE, 4), 30041u);
  EXPECT_EQ(takeState(), "HY092");

  // An implementation parameter takes the host type of its new type.
  DESCRIPTOR_INFO* ipd = &stmt.ipd;
  EXPECT_EQ(set(ipd, 1, SQL_DESC_TYPE, SQL_DATETIME), 0u);
  EXPECT_EQ(stmt.ipd.columns.at(1)->hostType, 0);
  EXPECT_EQ(set(ipd, 1, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIME), 0u);
  EXPECT_EQ(get(ipd, 1, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIME);
  EXPECT_EQ(stmt.ipd.columns.at(1)->hostType, 388);
  EXPECT_EQ(set(ipd, 2, SQL_DESC_TYPE, SQL_INTEGER), 0u);
  EXPECT_EQ(stmt.ipd.columns.at(2)->hostType, 496);
}

TEST_F(Descriptors, BoundParametersAndTheirMarkerDescriptor) {
  int32_t value = 0;
  SQLLEN indicator = 0;
  ASSERT_EQ(bindParam(&stmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 10, 0, &value, 4, &indicator), 0u);
  DESCRIPTOR_RECORD* a = stmt.apd.columns.at(1);
  DESCRIPTOR_RECORD* i = stmt.ipd.columns.at(1);
  EXPECT_EQ(a->type, SQL_C_SLONG);
  EXPECT_EQ(a->length, 10u);
  EXPECT_EQ(a->iOctetLength_, 4);
  EXPECT_EQ(a->parameterType, SQL_PARAM_INPUT);
  EXPECT_TRUE(a->flags & kRecordBound);
  EXPECT_EQ(i->type, SQL_INTEGER);
  EXPECT_EQ(i->dataPtr, &value);

  // The same types keep the host's marker descriptor; another type asks
  // for a new one.
  stmt.markerDescriptorCreated = 1;
  ASSERT_EQ(bindParam(&stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &value, 4, &indicator), 0u);
  EXPECT_EQ(stmt.markerDescriptorCreated, 1);
  ASSERT_EQ(bindParam(&stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_BIGINT, 19, 0, &value, 4, &indicator), 0u);
  EXPECT_EQ(stmt.markerDescriptorCreated, 0);

  // ConvertDateTimeToChar 1 binds a date parameter as text; the ODBC 2
  // date code is the ODBC 3 one.
  conn.options.convertDateTimeToChar = 1;
  char text[11];
  ASSERT_EQ(bindParam(&stmt, 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_TYPE_DATE, 10, 0, text, 11, nullptr), 0u);
  EXPECT_EQ(stmt.apd.columns.at(2)->type, SQL_C_CHAR);
  EXPECT_EQ(stmt.apd.columns.at(2)->ccsid, 1208);
  ASSERT_EQ(bindParam(&stmt, 3, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_DATE, 10, 0, text, 11, nullptr), 0u);
  EXPECT_EQ(stmt.ipd.columns.at(3)->type, SQL_TYPE_DATE);
  EXPECT_EQ(stmt.apd.columns.at(3)->ccsid, 1202);

  // Refusals name the parameter as their column and change no record.
  struct Case {
    int32_t io, c, sql;
    int64_t bufferLength;
    uint32_t rc;
    const char* state;
  };
  const Case refused[] = {
      {SQL_PARAM_INPUT, SQL_C_SLONG, 4711, 4, 30030, "HY004"},
      {SQL_PARAM_INPUT, 4711, SQL_INTEGER, 4, 30149, "HY105"},
      {7, SQL_C_SLONG, SQL_INTEGER, 4, 30149, "HY105"},
      {SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, -1, 30038, "HY090"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(bindParam(&stmt, 5, c.io, c.c, c.sql, 0, 0, &value, c.bufferLength, nullptr), c.rc) << c.state;
    ASSERT_EQ(stmt.diag.count(), 1u);
    EXPECT_EQ(stmt.diag.records[0]->column, 5);
    EXPECT_EQ(takeState(), c.state);
  }
  EXPECT_EQ(stmt.apd.columns.count, 3u);
}

// Columns bound into an explicit descriptor take the connection's client
// CCSID, into the statement's own ARD the statement's.
TEST_F(Descriptors, BoundCharacterColumnsTakeTheirClientCcsid) {
  stmt.clientCodePage = 819;
  DESCRIPTOR_INFO_USER explicitArd(&conn, 0);
  char buffer[8];
  ASSERT_EQ(bindCol(&stmt.ard, 1, SQL_C_CHAR, buffer, 8, nullptr, 0, &stmt.diag), 0u);
  ASSERT_EQ(bindCol(&explicitArd, 1, SQL_C_CHAR, buffer, 8, nullptr, 0, &explicitArd.diag), 0u);
  EXPECT_EQ(stmt.ard.columns.at(1)->ccsid, 819);
  EXPECT_EQ(explicitArd.columns.at(1)->ccsid, 1208);
  ASSERT_EQ(bindCol(&stmt.ard, 1, 9, buffer, 8, nullptr, 0, &stmt.diag), 0u);  // SQL_C_DATE
  EXPECT_EQ(stmt.ard.columns.at(1)->type, SQL_C_TYPE_DATE);
  EXPECT_EQ(stmt.ard.columns.at(1)->ccsid, 0);
  EXPECT_EQ(bindCol(&stmt.ard, 1, SQL_C_CHAR, buffer, -1, nullptr, 0, &stmt.diag), 30038u);
  EXPECT_EQ(takeState(), "HY090");
}

TEST_F(Descriptors, CopiesTakeTheHeaderAndEveryRecord) {
  uint16_t status[2];
  char buffer[3][8];
  for (uint64_t column = 1; column <= 3; ++column)
    ASSERT_EQ(bindCol(&stmt.ard, column, SQL_C_CHAR, buffer[column - 1], 8, nullptr, 0, &stmt.diag), 0u);
  stmt.ard.arrayStatusPtr = status;
  stmt.ard.arraySize = 2;
  // Columns copied into the APD are bound parameters.
  ASSERT_EQ(odbcdesc::copy(&stmt.apd, &stmt.ard), 0u);
  EXPECT_EQ(stmt.apd.columns.count, 3u);
  EXPECT_EQ(stmt.apd.arraySize, 2u);
  EXPECT_EQ(stmt.apd.arrayStatusPtr, status);
  EXPECT_EQ(stmt.apd.kind(), kDescApd);
  for (uint64_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(stmt.apd.columns.at(i)->dataPtr, buffer[i - 1]);
    EXPECT_TRUE(stmt.apd.columns.at(i)->flags & kRecordBound);
  }
  // A copy onto itself changes nothing; a source never grown gives none.
  ASSERT_EQ(odbcdesc::copy(&stmt.apd, &stmt.apd), 0u);
  EXPECT_EQ(stmt.apd.columns.at(2)->dataPtr, buffer[1]);
  DESCRIPTOR_INFO_USER empty(&conn, 0);
  ASSERT_EQ(odbcdesc::copy(&stmt.apd, &empty), 0u);
  EXPECT_EQ(stmt.apd.columns.count, 0u);
  EXPECT_EQ(stmt.apd.arraySize, 1u);
}

// An explicit descriptor takes the kind of the attribute it is attached
// through; records given a data pointer while it was another kind are
// bound parameters once it is an APD.
TEST_F(Descriptors, AttachedDescriptorsTakeTheirKind) {
  uint64_t handle = 0;
  ASSERT_EQ(allocDescr(&conn, &handle), 0u);
  auto* explicitDesc = static_cast<DESCRIPTOR_INFO*>(handleTable().peekHandle(handle).object);
  char buffer[3][8];
  for (uint64_t column = 1; column <= 3; ++column)
    ASSERT_EQ(bindCol(&stmt.ard, column, SQL_C_CHAR, buffer[column - 1], 8, nullptr, 0, &stmt.diag), 0u);
  ASSERT_EQ(odbcdesc::copy(explicitDesc, &stmt.ard), 0u);
  EXPECT_FALSE(explicitDesc->columns.at(1)->flags & kRecordBound);  // copied as an ARD

  ASSERT_EQ(attachDescriptor(&stmt, kDescApd, handle), 0u);
  EXPECT_EQ(stmt.activeApd, explicitDesc);
  EXPECT_EQ(explicitDesc->kind(), kDescApd);
  for (uint64_t i = 1; i <= 3; ++i) EXPECT_TRUE(explicitDesc->columns.at(i)->flags & kRecordBound) << i;

  // An IPD cannot be replaced under a prepared statement.
  stmt.state = kStmtPrepared;
  EXPECT_EQ(attachDescriptor(&stmt, kDescIpd, handle), 30193u);
  EXPECT_EQ(takeState(), "HY000");
  EXPECT_EQ(stmt.activeIpd, &stmt.ipd);
  stmt.state = kStmtAllocated;
  ASSERT_EQ(attachDescriptor(&stmt, kDescIpd, handle), 0u);
  EXPECT_EQ(explicitDesc->kind(), kDescIpd);
  ASSERT_EQ(attachDescriptor(&stmt, kDescIpd, 0), 0u);
  ASSERT_EQ(attachDescriptor(&stmt, kDescApd, 0), 0u);
  EXPECT_EQ(stmt.activeApd, &stmt.apd);

  // Another connection's descriptor.
  desctest::CONNECTION_WITH_CODE_PAGES other;
  uint64_t foreign = 0;
  ASSERT_EQ(allocDescr(&other.conn, &foreign), 0u);
  EXPECT_EQ(attachDescriptor(&stmt, kDescArd, foreign), 30070u);
  EXPECT_EQ(takeState(), "HY024");
  EXPECT_EQ(freeDescr(static_cast<DESCRIPTOR_INFO*>(handleTable().peekHandle(foreign).object)), 0u);
  EXPECT_EQ(freeDescr(explicitDesc), 0u);
  EXPECT_EQ(attachDescriptor(&stmt, kDescArd, handle), kInvalidDescriptorHandle);
}
