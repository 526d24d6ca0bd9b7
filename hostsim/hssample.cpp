/*
 * Supplies a fixed list of SQL statements that builds five tables and fills four of them. ALLTYPES
 * and LOBTYPES give each column type an ordinary or small value, a large one, NULL and a zero or
 * empty one, with ID as the exception. TEXTS repeats the same strings over columns of different
 * CCSIDs, so that conversions can be compared side by side. ONEROW holds a single row and EMPTYT
 * none. The statements must run in list order, because each INSERT needs the table created before
 * it.
 */
#include "hostsim/hssample.h"

namespace hostsim {

// Decimal and DECFLOAT values are written as text, so that every digit is
// kept; binary values as X'' literals; graphic values as UTF-8 text.
const std::vector<const char*>& sampleStatements() {
  // Most INSERTs name no columns, so their values follow the column order of the CREATE TABLE; a
  // new column needs a value in each full row of its table. The rows that give just an ID need the
  // other columns to stay nullable. Long values come from printf, which repeats one star, and
  // replace, which swaps each star for a longer piece: 500 stars and ten letters make 5000
  // characters. The long DATALINK is a prefix of 23 characters plus 177 cut from such a text,
  // exactly the 200 declared.
  static const std::vector<const char*> statements = {
      "CREATE TABLE ALLTYPES (ID INTEGER NOT NULL PRIMARY KEY, C_SMALLINT SMALLINT, C_INTEGER INTEGER, "
      "C_BIGINT BIGINT, C_REAL REAL, C_DOUBLE DOUBLE, C_DEC15 DECIMAL(15, 2), C_DEC31 DECIMAL(31, 10), "
      "C_NUMERIC NUMERIC(9, 3), C_DECFLOAT16 DECFLOAT(16), C_DECFLOAT34 DECFLOAT(34), C_CHAR CHAR(10), "
      "C_VARCHAR VARCHAR(40), C_CHARBIT CHAR(8) FOR BIT DATA, C_BINARY BINARY(8), C_VARBINARY VARBINARY(16), "
      "C_GRAPHIC GRAPHIC(10) CCSID 1200, C_VARGRAPHIC VARGRAPHIC(40) CCSID 13488, C_DATE DATE, C_TIME TIME, "
      "C_TIMESTAMP TIMESTAMP, C_DATALINK DATALINK(200), C_ROWID ROWID)",
      // 1: ordinary values
      "INSERT INTO ALLTYPES VALUES (1, 12, 123456, 1234567890123, 1.5, 3.25, '12345.67', '1234.5678901234', "
      "'12.300', '1.0', '3.141592653589793238462643383279503', 'Hello', 'Hello, world', X'0102030405060708', "
      "X'0011223344556677', X'CAFE', 'Grüße', 'Ünïcödé text', '2024-03-05', '13:05:09', "
      "'2024-03-05 13:05:09.123456', 'http://zelhost.example/doc.txt', X'00000000000000000001')",
      // 2: extremes
      "INSERT INTO ALLTYPES VALUES (2, -32768, 2147483647, -9223372036854775808, 3.4028234663852886e+38, "
      "-1.7976931348623157e+308, '-9999999999999.99', '999999999999999999999.9999999999', '-999999.999', "
      "'9.999999999999999E+384', '-9.999999999999999999999999999999999E+6144', 'ZZZZZZZZZZ', "
      "'0123456789012345678901234567890123456789', X'FFFFFFFFFFFFFFFF', X'FFFFFFFFFFFFFFFF', "
      "X'00112233445566778899AABBCCDDEEFF', 'ÀÉÎÕÜàéîõü', "
      "'ĀāĂăĄąĆćĈĉĊċČčĎďĐđĒēĔĕĖėĘęĚěĜĝĞğĠġĢģĤĥĦħ', '2039-12-31', '23:59:59', "
      "'9999-12-31 23:59:59.999999', "
      "'http://zelhost.example/' || substr(replace(printf('%.*c', 20, '*'), '*', 'abcdefghij'), 1, 177), "
      "X'0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222324252627FF')",
      // 3: all NULL
      "INSERT INTO ALLTYPES (ID) VALUES (3)",
      // 4: zeros, empty strings, trailing blanks
      "INSERT INTO ALLTYPES VALUES (4, 0, 0, 0, 0.0, 0.0, '0.00', '0', '-0.000', '0', '0.00', '', 'abc   ', "
      "X'0000000000000000', X'0000000000000000', X'', '', '', '1970-01-01', '00:00:00', "
      "'1970-01-01 00:00:00.000000', '', X'')",

      "CREATE TABLE LOBTYPES (ID INTEGER NOT NULL PRIMARY KEY, C_LONGVARCHAR LONG VARCHAR, "
      "C_LONGVARGRAPHIC LONG VARGRAPHIC, C_CLOB CLOB(64K), C_CLOB1208 CLOB(64K) CCSID 1208, C_BLOB BLOB(64K), "
      "C_DBCLOB DBCLOB(16K) CCSID 1200, C_XML XML)",
      // 1: small values
      "INSERT INTO LOBTYPES VALUES (1, 'long text', 'graphic ÄÖÜ', 'clob text', 'clob 1208 €', X'00FF10', "
      "'dbclob 日本', '<doc>small</doc>')",
      // 2: values of several KB
      "INSERT INTO LOBTYPES VALUES (2, replace(printf('%.*c', 300, '*'), '*', '0123456789'), "
      "replace(printf('%.*c', 200, '*'), '*', 'Ωmega-ÄÖÜ'), replace(printf('%.*c', 500, '*'), '*', 'ABCDEFGHIJ'), "
      "replace(printf('%.*c', 400, '*'), '*', 'čšž€12345'), "
      "CAST(replace(printf('%.*c', 600, '*'), '*', 'binary-') AS BLOB), "
      "replace(printf('%.*c', 1000, '*'), '*', '日本語'), "
      "'<doc>' || replace(printf('%.*c', 300, '*'), '*', '<i>text</i>') || '</doc>')",
      // 3: NULLs
      "INSERT INTO LOBTYPES (ID) VALUES (3)",
      // 4: empty values
      "INSERT INTO LOBTYPES VALUES (4, '', '', '', '', X'', '', '')",

      "CREATE TABLE TEXTS (ID INTEGER NOT NULL PRIMARY KEY, T37 VARCHAR(40) CCSID 37, T273 VARCHAR(40) CCSID 273, "
      "T937 VARCHAR(60) CCSID 937, T1208 VARCHAR(80) CCSID 1208, C37 CHAR(20) CCSID 37, "
      "G1200 VARGRAPHIC(40) CCSID 1200, G13488 GRAPHIC(20) CCSID 13488, TBIT VARCHAR(40) FOR BIT DATA)",
      "INSERT INTO TEXTS VALUES (1, 'Hello World', 'Hello World', 'Hello World', 'Hello World', 'Hello World', "
      "'Hello World', 'Hello World', CAST('Hello World' AS BLOB))",
      "INSERT INTO TEXTS VALUES (2, '[]{}!|~^@#$\\', '[]{}!|~^@#$\\', '[]{}!|~^@#$\\', '[]{}!|~^@#$\\', "
      "'[]{}!|~^@#$\\', '[]{}!|~^@#$\\', '[]{}!|~^@#$\\', CAST('[]{}!|~^@#$\\' AS BLOB))",
      "INSERT INTO TEXTS VALUES (3, 'Grüße, café, Ñandú', 'Grüße, café, Ñandú', 'Grüße, café, Ñandú', "
      "'Grüße, café, Ñandú', 'Grüße, café, Ñandú', 'Grüße, café, Ñandú', 'Grüße, café, Ñandú', "
      "CAST('Grüße, café, Ñandú' AS BLOB))",
      "INSERT INTO TEXTS VALUES (4, '中文字串', '中文字串', '中文字串', '中文字串', '中文字串', '中文字串', "
      "'中文字串', CAST('中文字串' AS BLOB))",
      "INSERT INTO TEXTS VALUES (5, 'A𝄞B', 'A𝄞B', 'A𝄞B', 'A𝄞B', 'A𝄞B', 'A𝄞B', 'A𝄞B', CAST('A𝄞B' AS BLOB))",
      "INSERT INTO TEXTS VALUES (6, '', '', '', '', '', '', '', X'')",
      "INSERT INTO TEXTS (ID) VALUES (7)",

      "CREATE TABLE ONEROW (X INTEGER)",
      "INSERT INTO ONEROW VALUES (1)",
      "CREATE TABLE EMPTYT (ID INTEGER, NAME VARCHAR(20))",
  };
  // The list is built on the first call, which C++ guarantees to happen once even with several
  // threads, and later calls return the same one. The caller gets a reference to it and owns
  // nothing; the list lasts until the program's static objects are destroyed, and the strings are
  // literals.
  return statements;
}

}  // namespace hostsim
