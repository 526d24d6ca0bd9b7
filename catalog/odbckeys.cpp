// SQLPrimaryKeys and SQLForeignKeys (module odbckeys): the catalog server's
// key answers turned into the ODBC columns.
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "catalog/catreplies.h"
#include "catalog/catresult.h"
#include "catalog/odbccat.h"
#include "catalog/odbctable.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostrequest.h"
#include "statement/fetchpos.h"
#include "statement/odbcsql_catalog.h"
#include "statement/stmtinfo.h"

namespace {

// Raised by both builders when the reply cannot be read with the expected number of fields, or
// when a number field has an unexpected width.
constexpr uint32_t kBrokenReply = 30187;

// Builds one column definition from a plain literal. The name becomes UTF-16, and its length is
// given in bytes without the terminator: "KEY_SEQ" has seven characters and yields 14. SMALLINT
// columns get 5 in the sixth member, the others 0.
#define COLUMN(name, type, size, octets, display, nullable)                                                 \
  RESULT_COLUMN_DEF {                                                                                      \
    u##name, sizeof(u##name) - 2, type, size, 0, static_cast<int16_t>(type == SQL_SMALLINT ? 5 : 0), octets, \
        display, nullable, 0, 0                                                                            \
  }

// The order is the one ODBC prescribes for SQLPrimaryKeys. buildPrimaryKeys addresses these
// columns by position counted from 1, so moving an entry means changing the numbers there too.
constexpr RESULT_COLUMN_DEF kPrimaryKeysColumns[] = {
    COLUMN("TABLE_CAT", SQL_VARCHAR, 128, 256, 128, 1),    COLUMN("TABLE_SCHEM", SQL_VARCHAR, 128, 256, 128, 1),
    COLUMN("TABLE_NAME", SQL_VARCHAR, 256, 512, 256, 0),   COLUMN("COLUMN_NAME", SQL_VARCHAR, 256, 512, 256, 0),
    COLUMN("KEY_SEQ", SQL_SMALLINT, 5, 2, 6, 0),           COLUMN("PK_NAME", SQL_VARCHAR, 128, 256, 128, 1),
};

// Fourteen columns in ODBC order, addressed from 1 by buildForeignKeys: 1 to 4 describe the
// primary key side, 5 to 8 the foreign key side.
constexpr RESULT_COLUMN_DEF kForeignKeysColumns[] = {
    COLUMN("PKTABLE_CAT", SQL_VARCHAR, 128, 256, 128, 1),   COLUMN("PKTABLE_SCHEM", SQL_VARCHAR, 128, 256, 128, 1),
    COLUMN("PKTABLE_NAME", SQL_VARCHAR, 256, 512, 256, 0),  COLUMN("PKCOLUMN_NAME", SQL_VARCHAR, 256, 512, 256, 0),
    COLUMN("FKTABLE_CAT", SQL_VARCHAR, 128, 256, 128, 1),   COLUMN("FKTABLE_SCHEM", SQL_VARCHAR, 128, 256, 128, 1),
    COLUMN("FKTABLE_NAME", SQL_VARCHAR, 256, 512, 256, 0),  COLUMN("FKCOLUMN_NAME", SQL_VARCHAR, 256, 512, 256, 0),
    COLUMN("KEY_SEQ", SQL_SMALLINT, 5, 2, 6, 0),            COLUMN("UPDATE_RULE", SQL_SMALLINT, 5, 2, 6, 1),
    COLUMN("DELETE_RULE", SQL_SMALLINT, 5, 2, 6, 1),        COLUMN("FK_NAME", SQL_VARCHAR, 128, 256, 128, 1),
    COLUMN("PK_NAME", SQL_VARCHAR, 128, 256, 128, 1),       COLUMN("DEFERRABILITY", SQL_SMALLINT, 5, 2, 6, 1),
};

#undef COLUMN

// Returns a string of its own, which the builders fetch once before their row loops and reuse for
// each row.
std::u16string catalogNameOf(STATEMENT_INFO& s) { return std::u16string(s.connection->databaseName.view()); }

// The key sequence and rules are 2-byte fields (4-byte ones are read
// too); any other width is not what the request asked for.
bool isNumberField(const CatalogReply& reply, size_t f) {
  // The builders test this once per reply before looping, so reply.integer is called only on
  // fields two or four bytes wide.
  const uint32_t n = reply.field(f).length;
  return n == 2 || n == 4;
}

// Sends the foreign key request; the answer is then picked up by buildForeignKeys. A schema goes
// out only together with its table: with pkTable empty and pkSchema filled, neither primary key
// parameter is added, and the search rests on the foreign key side.
uint32_t requestForeignKeys(STATEMENT_INFO& s, const CATALOG_ARG& pkSchema, const CATALOG_ARG& pkTable,
                            const CATALOG_ARG& fkSchema, const CATALOG_ARG& fkTable) {
  // Has to come before the parameters, which are added to the request started here. A failure
  // returns before anything is added or sent.
  if (uint32_t rc = startCatalogRequest(s, kCatForeignKeys)) return rc;
  if (!pkTable.empty() && !pkSchema.empty()) addCatalogName(s, 0x380E, pkSchema, false);
  if (!pkTable.empty()) addCatalogName(s, 0x3810, pkTable, false);
  if (!fkTable.empty() && !fkSchema.empty()) addCatalogName(s, 0x3811, fkSchema, false);
  if (!fkTable.empty()) addCatalogName(s, 0x3813, fkTable, false);
  // The swap reverses the four bytes, so 0xBBF80000 is handed over as 0x0000F8BB.
  addLongParam(s, 0x3826, byteSwap32(0xBBF80000u));
  addByteParam(s, 0x382A, 0xF0);
  return sendCatalogRequest(s);
}

}  // namespace

// Request first, then build: the builder reads s.replies[0], so it runs only after primaryDescROI
// has succeeded. The trace scope is given the address of rc, which is why the returns assign to rc
// before leaving.
uint32_t primaryKeys(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& table) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbckeys.primaryKeys", &rc);
  if ((rc = primaryDescROI(s, schema, table)) != 0) return rc;
  return rc = buildPrimaryKeys(s);
}

// Turns the reply into the six-column result. Reply fields count from 0 and hold no catalog, while
// result columns count from 1 and start with it, so field n lands in column n + 2.
uint32_t buildPrimaryKeys(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbckeys.buildPrimaryKeys", &rc);
  // Below host level 44 the host sends no key name.
  const bool named = s.serverLevelAtLeast(44);
  CatalogReply reply;
  // The expected field count follows the host level, five with the key name and four without.
  // Widths are checked only when there are rows, so an empty reply passes and opens a result with
  // columns but no rows.
  if (reply.read(s.replies[0], named ? 5 : 4) != 0 || (reply.rows() && !isNumberField(reply, 3)))
    return rc = raiseError(&s.diag, kBrokenReply);
  CatalogResult result(kPrimaryKeysColumns);
  const std::u16string catalog = catalogNameOf(s);
  for (uint32_t row = 0; row < reply.rows(); ++row) {
    result.addRow();
    result.setText(1, catalog);
    result.setText(2, catalogHostName(s, reply.text(row, 0)));
    result.setText(3, catalogHostName(s, reply.text(row, 1)));
    result.setText(4, catalogHostName(s, reply.text(row, 2)));
    result.setNumber(5, reply.integer(row, 3));
    // Field 4 exists only in the five-field reply; for older hosts column 6 is left as addRow made
    // it.
    if (named) result.setText(6, catalogHostName(s, reply.text(row, 4)));
  }
  return rc = result.open(s, kResultPrimaryKeys);
}

// Same sequence as primaryKeys: the reply is built into a result only when the request succeeded,
// otherwise the request's code is returned.
uint32_t foreignKeys(STATEMENT_INFO& s, const CATALOG_ARG& pkSchema, const CATALOG_ARG& pkTable,
                     const CATALOG_ARG& fkSchema, const CATALOG_ARG& fkTable) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbckeys.foreignKeys", &rc);
  if ((rc = requestForeignKeys(s, pkSchema, pkTable, fkSchema, fkTable)) != 0) return rc;
  return rc = buildForeignKeys(s);
}

// Maps eleven reply fields to fourteen columns. Fields 0 to 2 go to columns 2 to 4, fields 3 to 5
// to columns 6 to 8, and fields 6 to 10 to columns 9 to 13. Columns 1, 5 and 14 are filled in
// here, since the reply does not carry them.
uint32_t buildForeignKeys(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbckeys.buildForeignKeys", &rc);
  CatalogReply reply;
  // The order of the tests matters: field widths are looked at only after the read succeeded and
  // rows are present.
  if (reply.read(s.replies[0], 11) != 0 ||
      (reply.rows() && !(isNumberField(reply, 6) && isNumberField(reply, 7) && isNumberField(reply, 8))))
    return rc = raiseError(&s.diag, kBrokenReply);
  CatalogResult result(kForeignKeysColumns);
  const std::u16string catalog = catalogNameOf(s);
  for (uint32_t row = 0; row < reply.rows(); ++row) {
    result.addRow();
    result.setText(1, catalog);
    result.setText(2, catalogHostName(s, reply.text(row, 0)));
    result.setText(3, catalogHostName(s, reply.text(row, 1)));
    result.setText(4, catalogHostName(s, reply.text(row, 2)));
    // Both sides of the key carry the connection's own database name.
    result.setText(5, catalog);
    result.setText(6, catalogHostName(s, reply.text(row, 3)));
    result.setText(7, catalogHostName(s, reply.text(row, 4)));
    result.setText(8, catalogHostName(s, reply.text(row, 5)));
    result.setNumber(9, reply.integer(row, 6));
    result.setNumber(10, reply.integer(row, 7));
    result.setNumber(11, reply.integer(row, 8));
    result.setText(12, catalogHostName(s, reply.text(row, 9)));
    result.setText(13, catalogHostName(s, reply.text(row, 10)));
    // A constant for each row, as no reply field is read for deferrability.
    result.setNumber(14, SQL_NOT_DEFERRABLE);
  }
  return rc = result.open(s, kResultForeignKeys);
}
