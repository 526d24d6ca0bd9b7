/*
 * Converts one value at a time between the application's C types and the host's field formats, by
 * looking up a routine in two matrices built at compile time. Type codes are first turned into
 * small dense indexes; these pick a pre step, which settles where the source starts and how long
 * it is, then the matrix cell, then a post step, which writes a length prefix or settles the
 * returned length. A parameter passes through the translation library before these steps, a
 * fetched value after them. State between calls lives in the descriptor records: the count of
 * bytes already delivered and its flag let a field be fetched in pieces, and have to be reset for
 * each new row. The rest answers which C, SQL or host type goes with another.
 */
#include "convert/convtables.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "convert/bytes.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/routines.h"
#include "core/odbcerr.h"
#include "core/descinfo.h"

namespace {

// ODBC codes beside those of the headers.
constexpr int32_t kSqlCDefault = 99;
// Makes defaultCTypeForColumn decide by the record's SQL type; kSqlCDefault makes it decide by the
// host type instead, and the two paths can give different answers for the same column.
constexpr int32_t kSqlArdType = -99;
// Stands last in the list of sqlTypeIndex and so has index 23 there. No case of
// defaultForSqlTypeCommon names it, so it falls through to SQL_C_CHAR in both callers.
constexpr int32_t kSqlXml = -370;

// Debug option bits that act here.
constexpr uint32_t kDebugDropTrailingNul = 0x80;
// One of three switches that make fetchPreChar trim trailing blanks. It reaches fixed CHAR fields
// alone, as no other pre step looks at it.
constexpr uint32_t kDebugTrimChar = 0x2000;
// Caps the length reported for character results at the buffer's size, so an application running
// with it can no longer read the full length of a cut value from the returned length.
constexpr uint32_t kDebugClampReturnedLength = 0x10000;

// A bit of the host record's flags, so it asks for trimming of a single column, while the debug
// bit and the context's setting reach each CHAR column converted under them.
constexpr uint32_t kFlagTrimTrailingBlanks = 0x100;

// Lengths travel as unsigned 64-bit values, in which the negative SQL_NTS is a huge number. It has
// to be compared as signed, and before sanitizeLength, which would turn it into 0.
bool isNts(uint64_t length) { return static_cast<int64_t>(length) == SQL_NTS; }

// ---------------------------------------------------------------------------
// The cells
// ---------------------------------------------------------------------------

struct ConvCell {
  // Index as cTypeIndex gives it, not the ODBC code. It must lie below kConvCIndexCount, since the
  // matrix builders use it as a subscript unchecked.
  int32_t c;
  // Index as hostTypeIndex gives it, with scaled SMALLINT and INTEGER as entries of their own;
  // below kConvHostIndexCount.
  int32_t host;
  // The routine stored in the matrix. Several cells may name the same one, as when VARCHAR,
  // DATALINK and ROWID share a routine and differ only in the steps around it.
  CONV_ROUTINE routine;
};

// Parameters: C type -> host type. Every cell not listed converts nothing:
// convertUnknownType in row 0, column 0 and the column of host type 100,
// convertNotSupported elsewhere.
constexpr ConvCell kParamCells[] = {
    // SQL_C_CHAR
    {kCChar, kHostChar, paramCharToChar},
    {kCChar, kHostVarchar, paramCharToVarchar},
    {kCChar, kHostLongVarchar, paramCharToVarchar},
    {kCChar, kHostGraphic, paramCharToGraphic},
    {kCChar, kHostVargraphic, paramCharToVargraphic},
    {kCChar, kHostLongVargraphic, paramCharToVargraphic},
    {kCChar, kHostSmallint, paramCharToSmallint},
    {kCChar, kHostScaledSmallint, paramCharToScaledSmallint},
    {kCChar, kHostInteger, paramCharToInteger},
    {kCChar, kHostScaledInteger, paramCharToScaledInteger},
    {kCChar, kHostBigint, paramCharToBigint},
    {kCChar, kHostDecimal, paramCharToPacked},
    {kCChar, kHostNumeric, paramCharToZoned},
    {kCChar, kHostFloat, paramCharToHostFloat},
    {kCChar, kHostBlob, paramCharToBlob},
    {kCChar, kHostBlobLocator, paramCharToBlob},
    {kCChar, kHostClob, paramCharToClob},
    {kCChar, kHostClobLocator, paramCharToClob},
    {kCChar, kHostDbclob, paramCharToDbclob},
    {kCChar, kHostDbclobLocator, paramCharToDbclob},
    {kCChar, kHostDate, paramCharToHostDate},
    {kCChar, kHostTime, paramCharToHostTime},
    {kCChar, kHostTimestamp, paramCharToHostTimestamp},
    {kCChar, kHostDatalink, paramCharToVarchar},
    {kCChar, kHostRowid, paramCharToVarchar},
    {kCChar, kHostBinary, paramCharToHostBinary},
    {kCChar, kHostVarbinary, paramCharToVarchar},
    {kCChar, kHostDecfloat, paramCharToDecfloat},
    {kCChar, kHostXml, paramCharToXml},
    {kCChar, kHostXmlLocator, paramCharToXml},
    // SQL_C_WCHAR
    {kCWChar, kHostChar, paramWCharToChar},
    {kCWChar, kHostVarchar, paramWCharToVarchar},
    {kCWChar, kHostLongVarchar, paramWCharToVarchar},
    {kCWChar, kHostGraphic, paramWCharToGraphic},
    {kCWChar, kHostVargraphic, paramWCharToVargraphic},
    {kCWChar, kHostLongVargraphic, paramWCharToVargraphic},
    {kCWChar, kHostSmallint, paramWCharToSmallint},
    {kCWChar, kHostScaledSmallint, paramWCharToScaledSmallint},
    {kCWChar, kHostInteger, paramWCharToInteger},
    {kCWChar, kHostScaledInteger, paramWCharToScaledInteger},
    {kCWChar, kHostBigint, paramWCharToBigint},
    {kCWChar, kHostDecimal, paramWCharToPacked},
    {kCWChar, kHostNumeric, paramWCharToZoned},
    {kCWChar, kHostFloat, paramWCharToHostFloat},
    {kCWChar, kHostBlob, paramWCharToBlob},
    {kCWChar, kHostBlobLocator, paramWCharToBlob},
    {kCWChar, kHostClob, paramWCharToClob},
    {kCWChar, kHostClobLocator, paramWCharToClob},
    {kCWChar, kHostDbclob, paramWCharToDbclob},
    {kCWChar, kHostDbclobLocator, paramWCharToDbclob},
    {kCWChar, kHostDate, paramWCharToHostDate},
    {kCWChar, kHostTime, paramWCharToHostTime},
    {kCWChar, kHostTimestamp, paramWCharToHostTimestamp},
    {kCWChar, kHostDatalink, paramWCharToVarchar},
    {kCWChar, kHostRowid, paramWCharToVarchar},
    {kCWChar, kHostBinary, paramWCharToHostBinary},
    {kCWChar, kHostVarbinary, paramWCharToVarchar},
    {kCWChar, kHostDecfloat, paramWCharToDecfloat},
    {kCWChar, kHostXml, paramWCharToXml},
    {kCWChar, kHostXmlLocator, paramWCharToXml},
    // SQL_C_BIT
    {kCBit, kHostChar, paramBitToChar},
    {kCBit, kHostVarchar, paramBitToVarchar},
    {kCBit, kHostLongVarchar, paramBitToVarchar},
    {kCBit, kHostGraphic, paramBitToGraphic},
    {kCBit, kHostVargraphic, paramBitToVargraphic},
    {kCBit, kHostLongVargraphic, paramBitToVargraphic},
    {kCBit, kHostSmallint, paramBitToSmallint},
    {kCBit, kHostScaledSmallint, paramBitToScaledSmallint},
    {kCBit, kHostInteger, paramBitToInteger},
    {kCBit, kHostScaledInteger, paramBitToScaledInteger},
    {kCBit, kHostBigint, paramBitToBigint},
    {kCBit, kHostDecimal, paramBitToPacked},
    {kCBit, kHostNumeric, paramBitToZoned},
    {kCBit, kHostFloat, paramBitToHostFloat},
    {kCBit, kHostClob, paramBitToClob},
    {kCBit, kHostClobLocator, paramBitToClob},
    {kCBit, kHostDbclob, paramBitToDbclob},
    {kCBit, kHostDbclobLocator, paramBitToDbclob},
    {kCBit, kHostDatalink, paramBitToVarchar},
    {kCBit, kHostRowid, paramBitToVarchar},
    {kCBit, kHostBinary, paramBitToChar},
    {kCBit, kHostVarbinary, paramBitToVarchar},
    {kCBit, kHostDecfloat, paramBitToDecfloat},
    // SQL_C_NUMERIC
    {kCNumeric, kHostChar, paramNumericToChar},
    {kCNumeric, kHostVarchar, paramNumericToVarchar},
    {kCNumeric, kHostLongVarchar, paramNumericToVarchar},
    {kCNumeric, kHostGraphic, paramNumericToGraphic},
    {kCNumeric, kHostVargraphic, paramNumericToVargraphic},
    {kCNumeric, kHostLongVargraphic, paramNumericToVargraphic},
    {kCNumeric, kHostSmallint, paramNumericToSmallint},
    {kCNumeric, kHostScaledSmallint, paramNumericToScaledSmallint},
    {kCNumeric, kHostInteger, paramNumericToInteger},
    {kCNumeric, kHostScaledInteger, paramNumericToScaledInteger},
    {kCNumeric, kHostBigint, paramNumericToBigint},
    {kCNumeric, kHostDecimal, paramNumericToPacked},
    {kCNumeric, kHostNumeric, paramNumericToZoned},
    {kCNumeric, kHostFloat, paramNumericToHostFloat},
    {kCNumeric, kHostClob, paramNumericToClob},
    {kCNumeric, kHostClobLocator, paramNumericToClob},
    {kCNumeric, kHostDbclob, paramNumericToDbclob},
    {kCNumeric, kHostDbclobLocator, paramNumericToDbclob},
    {kCNumeric, kHostDatalink, paramNumericToVarchar},
    {kCNumeric, kHostRowid, paramNumericToVarchar},
    {kCNumeric, kHostBinary, paramNumericToChar},
    {kCNumeric, kHostVarbinary, paramNumericToVarchar},
    {kCNumeric, kHostDecfloat, paramNumericToDecfloat},
    // SQL_C_STINYINT
    {kCSTinyInt, kHostChar, paramSTinyIntToChar},
    {kCSTinyInt, kHostVarchar, paramSTinyIntToVarchar},
    {kCSTinyInt, kHostLongVarchar, paramSTinyIntToVarchar},
    {kCSTinyInt, kHostGraphic, paramSTinyIntToGraphic},
    {kCSTinyInt, kHostVargraphic, paramSTinyIntToVargraphic},
    {kCSTinyInt, kHostLongVargraphic, paramSTinyIntToVargraphic},
    {kCSTinyInt, kHostSmallint, paramSTinyIntToSmallint},
    {kCSTinyInt, kHostScaledSmallint, paramSTinyIntToScaledSmallint},
    {kCSTinyInt, kHostInteger, paramSTinyIntToInteger},
    {kCSTinyInt, kHostScaledInteger, paramSTinyIntToScaledInteger},
    {kCSTinyInt, kHostBigint, paramSTinyIntToBigint},
    {kCSTinyInt, kHostDecimal, paramSTinyIntToPacked},
    {kCSTinyInt, kHostNumeric, paramSTinyIntToZoned},
    {kCSTinyInt, kHostFloat, paramSTinyIntToHostFloat},
    {kCSTinyInt, kHostClob, paramSTinyIntToClob},
    {kCSTinyInt, kHostClobLocator, paramSTinyIntToClob},
    {kCSTinyInt, kHostDbclob, paramSTinyIntToDbclob},
    {kCSTinyInt, kHostDbclobLocator, paramSTinyIntToDbclob},
    {kCSTinyInt, kHostDatalink, paramSTinyIntToVarchar},
    {kCSTinyInt, kHostRowid, paramSTinyIntToVarchar},
    {kCSTinyInt, kHostBinary, paramSTinyIntToChar},
    {kCSTinyInt, kHostVarbinary, paramSTinyIntToVarchar},
    {kCSTinyInt, kHostDecfloat, paramSTinyIntToDecfloat},
    // SQL_C_UTINYINT
    {kCUTinyInt, kHostChar, paramUTinyIntToChar},
    {kCUTinyInt, kHostVarchar, paramUTinyIntToVarchar},
    {kCUTinyInt, kHostLongVarchar, paramUTinyIntToVarchar},
    {kCUTinyInt, kHostGraphic, paramUTinyIntToGraphic},
    {kCUTinyInt, kHostVargraphic, paramUTinyIntToVargraphic},
    {kCUTinyInt, kHostLongVargraphic, paramUTinyIntToVargraphic},
    {kCUTinyInt, kHostSmallint, paramUTinyIntToSmallint},
    {kCUTinyInt, kHostScaledSmallint, paramUTinyIntToScaledSmallint},
    {kCUTinyInt, kHostInteger, paramUTinyIntToInteger},
    {kCUTinyInt, kHostScaledInteger, paramUTinyIntToScaledInteger},
    {kCUTinyInt, kHostBigint, paramUTinyIntToBigint},
    {kCUTinyInt, kHostDecimal, paramUTinyIntToPacked},
    {kCUTinyInt, kHostNumeric, paramUTinyIntToZoned},
    {kCUTinyInt, kHostFloat, paramUTinyIntToHostFloat},
    {kCUTinyInt, kHostClob, paramUTinyIntToClob},
    {kCUTinyInt, kHostClobLocator, paramUTinyIntToClob},
    {kCUTinyInt, kHostDbclob, paramUTinyIntToDbclob},
    {kCUTinyInt, kHostDbclobLocator, paramUTinyIntToDbclob},
    {kCUTinyInt, kHostDatalink, paramUTinyIntToVarchar},
    {kCUTinyInt, kHostRowid, paramUTinyIntToVarchar},
    {kCUTinyInt, kHostBinary, paramUTinyIntToChar},
    {kCUTinyInt, kHostVarbinary, paramUTinyIntToVarchar},
    {kCUTinyInt, kHostDecfloat, paramUTinyIntToDecfloat},
    // SQL_C_TINYINT
    {kCTinyInt, kHostChar, paramSTinyIntToChar},
    {kCTinyInt, kHostVarchar, paramSTinyIntToVarchar},
    {kCTinyInt, kHostLongVarchar, paramSTinyIntToVarchar},
    {kCTinyInt, kHostGraphic, paramSTinyIntToGraphic},
    {kCTinyInt, kHostVargraphic, paramSTinyIntToVargraphic},
    {kCTinyInt, kHostLongVargraphic, paramSTinyIntToVargraphic},
    {kCTinyInt, kHostSmallint, paramSTinyIntToSmallint},
    {kCTinyInt, kHostScaledSmallint, paramSTinyIntToScaledSmallint},
    {kCTinyInt, kHostInteger, paramSTinyIntToInteger},
    {kCTinyInt, kHostScaledInteger, paramSTinyIntToScaledInteger},
    {kCTinyInt, kHostBigint, paramSTinyIntToBigint},
    {kCTinyInt, kHostDecimal, paramSTinyIntToPacked},
    {kCTinyInt, kHostNumeric, paramSTinyIntToZoned},
    {kCTinyInt, kHostFloat, paramSTinyIntToHostFloat},
    {kCTinyInt, kHostClob, paramSTinyIntToClob},
    {kCTinyInt, kHostClobLocator, paramSTinyIntToClob},
    {kCTinyInt, kHostDbclob, paramSTinyIntToDbclob},
    {kCTinyInt, kHostDbclobLocator, paramSTinyIntToDbclob},
    {kCTinyInt, kHostDatalink, paramSTinyIntToVarchar},
    {kCTinyInt, kHostRowid, paramSTinyIntToVarchar},
    {kCTinyInt, kHostBinary, paramSTinyIntToChar},
    {kCTinyInt, kHostVarbinary, paramSTinyIntToVarchar},
    {kCTinyInt, kHostDecfloat, paramSTinyIntToDecfloat},
    // SQL_C_SSHORT
    {kCSShort, kHostChar, paramSShortToChar},
    {kCSShort, kHostVarchar, paramSShortToVarchar},
    {kCSShort, kHostLongVarchar, paramSShortToVarchar},
    {kCSShort, kHostGraphic, paramSShortToGraphic},
    {kCSShort, kHostVargraphic, paramSShortToVargraphic},
    {kCSShort, kHostLongVargraphic, paramSShortToVargraphic},
    {kCSShort, kHostSmallint, convertSwap2},
    {kCSShort, kHostScaledSmallint, paramSShortToScaledSmallint},
    {kCSShort, kHostInteger, paramSShortToInteger},
    {kCSShort, kHostScaledInteger, paramSShortToScaledInteger},
    {kCSShort, kHostBigint, paramSShortToBigint},
    {kCSShort, kHostDecimal, paramSShortToPacked},
    {kCSShort, kHostNumeric, paramSShortToZoned},
    {kCSShort, kHostFloat, paramSShortToHostFloat},
    {kCSShort, kHostClob, paramSShortToClob},
    {kCSShort, kHostClobLocator, paramSShortToClob},
    {kCSShort, kHostDbclob, paramSShortToDbclob},
    {kCSShort, kHostDbclobLocator, paramSShortToDbclob},
    {kCSShort, kHostDatalink, paramSShortToVarchar},
    {kCSShort, kHostRowid, paramSShortToVarchar},
    {kCSShort, kHostBinary, paramSShortToChar},
    {kCSShort, kHostVarbinary, paramSShortToVarchar},
    {kCSShort, kHostDecfloat, paramSShortToDecfloat},
    // SQL_C_USHORT
    {kCUShort, kHostChar, paramUShortToChar},
    {kCUShort, kHostVarchar, paramUShortToVarchar},
    {kCUShort, kHostLongVarchar, paramUShortToVarchar},
    {kCUShort, kHostGraphic, paramUShortToGraphic},
    {kCUShort, kHostVargraphic, paramUShortToVargraphic},
    {kCUShort, kHostLongVargraphic, paramUShortToVargraphic},
    {kCUShort, kHostSmallint, paramUShortToSmallint},
    {kCUShort, kHostScaledSmallint, paramUShortToScaledSmallint},
    {kCUShort, kHostInteger, paramUShortToInteger},
    {kCUShort, kHostScaledInteger, paramUShortToScaledInteger},
    {kCUShort, kHostBigint, paramUShortToBigint},
    {kCUShort, kHostDecimal, paramUShortToPacked},
    {kCUShort, kHostNumeric, paramUShortToZoned},
    {kCUShort, kHostFloat, paramUShortToHostFloat},
    {kCUShort, kHostClob, paramUShortToClob},
    {kCUShort, kHostClobLocator, paramUShortToClob},
    {kCUShort, kHostDbclob, paramUShortToDbclob},
    {kCUShort, kHostDbclobLocator, paramUShortToDbclob},
    {kCUShort, kHostDatalink, paramUShortToVarchar},
    {kCUShort, kHostRowid, paramUShortToVarchar},
    {kCUShort, kHostBinary, paramUShortToChar},
    {kCUShort, kHostVarbinary, paramUShortToVarchar},
    {kCUShort, kHostDecfloat, paramUShortToDecfloat},
    // SQL_C_SHORT
    {kCShort, kHostChar, paramSShortToChar},
    {kCShort, kHostVarchar, paramSShortToVarchar},
    {kCShort, kHostLongVarchar, paramSShortToVarchar},
    {kCShort, kHostGraphic, paramSShortToGraphic},
    {kCShort, kHostVargraphic, paramSShortToVargraphic},
    {kCShort, kHostLongVargraphic, paramSShortToVargraphic},
    {kCShort, kHostSmallint, convertSwap2},
    {kCShort, kHostScaledSmallint, paramSShortToScaledSmallint},
    {kCShort, kHostInteger, paramSShortToInteger},
    {kCShort, kHostScaledInteger, paramSShortToScaledInteger},
    {kCShort, kHostBigint, paramSShortToBigint},
    {kCShort, kHostDecimal, paramSShortToPacked},
    {kCShort, kHostNumeric, paramSShortToZoned},
    {kCShort, kHostFloat, paramSShortToHostFloat},
    {kCShort, kHostClob, paramSShortToClob},
    {kCShort, kHostClobLocator, paramSShortToClob},
    {kCShort, kHostDbclob, paramSShortToDbclob},
    {kCShort, kHostDbclobLocator, paramSShortToDbclob},
    {kCShort, kHostDatalink, paramSShortToVarchar},
    {kCShort, kHostRowid, paramSShortToVarchar},
    {kCShort, kHostBinary, paramSShortToChar},
    {kCShort, kHostVarbinary, paramSShortToVarchar},
    {kCShort, kHostDecfloat, paramSShortToDecfloat},
    // SQL_C_SLONG
    {kCSLong, kHostChar, paramSLongToChar},
    {kCSLong, kHostVarchar, paramSLongToVarchar},
    {kCSLong, kHostLongVarchar, paramSLongToVarchar},
    {kCSLong, kHostGraphic, paramSLongToGraphic},
    {kCSLong, kHostVargraphic, paramSLongToVargraphic},
    {kCSLong, kHostLongVargraphic, paramSLongToVargraphic},
    {kCSLong, kHostSmallint, paramSLongToSmallint},
    {kCSLong, kHostScaledSmallint, paramSLongToScaledSmallint},
    {kCSLong, kHostInteger, convertSwap4},
    {kCSLong, kHostScaledInteger, paramSLongToScaledInteger},
    {kCSLong, kHostBigint, paramSLongToBigint},
    {kCSLong, kHostDecimal, paramSLongToPacked},
    {kCSLong, kHostNumeric, paramSLongToZoned},
    {kCSLong, kHostFloat, paramSLongToHostFloat},
    {kCSLong, kHostClob, paramSLongToClob},
    {kCSLong, kHostClobLocator, paramSLongToClob},
    {kCSLong, kHostDbclob, paramSLongToDbclob},
    {kCSLong, kHostDbclobLocator, paramSLongToDbclob},
    {kCSLong, kHostDatalink, paramSLongToVarchar},
    {kCSLong, kHostRowid, paramSLongToVarchar},
    {kCSLong, kHostBinary, paramSLongToChar},
    {kCSLong, kHostVarbinary, paramSLongToVarchar},
    {kCSLong, kHostDecfloat, paramSLongToDecfloat},
    // SQL_C_ULONG
    {kCULong, kHostChar, paramULongToChar},
    {kCULong, kHostVarchar, paramULongToVarchar},
    {kCULong, kHostLongVarchar, paramULongToVarchar},
    {kCULong, kHostGraphic, paramULongToGraphic},
    {kCULong, kHostVargraphic, paramULongToVargraphic},
    {kCULong, kHostLongVargraphic, paramULongToVargraphic},
    {kCULong, kHostSmallint, paramULongToSmallint},
    {kCULong, kHostScaledSmallint, paramULongToScaledSmallint},
    {kCULong, kHostInteger, paramULongToInteger},
    {kCULong, kHostScaledInteger, paramULongToScaledInteger},
    {kCULong, kHostBigint, paramULongToBigint},
    {kCULong, kHostDecimal, paramULongToPacked},
    {kCULong, kHostNumeric, paramULongToZoned},
    {kCULong, kHostFloat, paramULongToHostFloat},
    {kCULong, kHostClob, paramULongToClob},
    {kCULong, kHostClobLocator, paramULongToClob},
    {kCULong, kHostDbclob, paramULongToDbclob},
    {kCULong, kHostDbclobLocator, paramULongToDbclob},
    {kCULong, kHostDatalink, paramULongToVarchar},
    {kCULong, kHostRowid, paramULongToVarchar},
    {kCULong, kHostBinary, paramULongToChar},
    {kCULong, kHostVarbinary, paramULongToVarchar},
    {kCULong, kHostDecfloat, paramULongToDecfloat},
    // SQL_C_LONG
    {kCLong, kHostChar, paramSLongToChar},
    {kCLong, kHostVarchar, paramSLongToVarchar},
    {kCLong, kHostLongVarchar, paramSLongToVarchar},
    {kCLong, kHostGraphic, paramSLongToGraphic},
    {kCLong, kHostVargraphic, paramSLongToVargraphic},
    {kCLong, kHostLongVargraphic, paramSLongToVargraphic},
    {kCLong, kHostSmallint, paramSLongToSmallint},
    {kCLong, kHostScaledSmallint, paramSLongToScaledSmallint},
    {kCLong, kHostInteger, convertSwap4},
    {kCLong, kHostScaledInteger, paramSLongToScaledInteger},
    {kCLong, kHostBigint, paramSLongToBigint},
    {kCLong, kHostDecimal, paramSLongToPacked},
    {kCLong, kHostNumeric, paramSLongToZoned},
    {kCLong, kHostFloat, paramSLongToHostFloat},
    {kCLong, kHostClob, paramSLongToClob},
    {kCLong, kHostClobLocator, paramSLongToClob},
    {kCLong, kHostDbclob, paramSLongToDbclob},
    {kCLong, kHostDbclobLocator, paramSLongToDbclob},
    {kCLong, kHostDatalink, paramSLongToVarchar},
    {kCLong, kHostRowid, paramSLongToVarchar},
    {kCLong, kHostBinary, paramSLongToChar},
    {kCLong, kHostVarbinary, paramSLongToVarchar},
    {kCLong, kHostDecfloat, paramSLongToDecfloat},
    // SQL_C_SBIGINT
    {kCSBigInt, kHostChar, paramSBigIntToChar},
    {kCSBigInt, kHostVarchar, paramSBigIntToVarchar},
    {kCSBigInt, kHostLongVarchar, paramSBigIntToVarchar},
    {kCSBigInt, kHostGraphic, paramSBigIntToGraphic},
    {kCSBigInt, kHostVargraphic, paramSBigIntToVargraphic},
    {kCSBigInt, kHostLongVargraphic, paramSBigIntToVargraphic},
    {kCSBigInt, kHostSmallint, paramSBigIntToSmallint},
    {kCSBigInt, kHostScaledSmallint, paramSBigIntToScaledSmallint},
    {kCSBigInt, kHostInteger, paramSBigIntToInteger},
    {kCSBigInt, kHostScaledInteger, paramSBigIntToScaledInteger},
    {kCSBigInt, kHostBigint, convertSwap8},
    {kCSBigInt, kHostDecimal, paramSBigIntToPacked},
    {kCSBigInt, kHostNumeric, paramSBigIntToZoned},
    {kCSBigInt, kHostFloat, paramSBigIntToHostFloat},
    {kCSBigInt, kHostClob, paramSBigIntToClob},
    {kCSBigInt, kHostClobLocator, paramSBigIntToClob},
    {kCSBigInt, kHostDbclob, paramSBigIntToDbclob},
    {kCSBigInt, kHostDbclobLocator, paramSBigIntToDbclob},
    {kCSBigInt, kHostDatalink, paramSBigIntToVarchar},
    {kCSBigInt, kHostRowid, paramSBigIntToVarchar},
    {kCSBigInt, kHostBinary, paramSBigIntToChar},
    {kCSBigInt, kHostVarbinary, paramSBigIntToVarchar},
    {kCSBigInt, kHostDecfloat, paramSBigIntToDecfloat},
    // SQL_C_UBIGINT
    {kCUBigInt, kHostChar, paramUBigIntToChar},
    {kCUBigInt, kHostVarchar, paramUBigIntToVarchar},
    {kCUBigInt, kHostLongVarchar, paramUBigIntToVarchar},
    {kCUBigInt, kHostGraphic, paramUBigIntToGraphic},
    {kCUBigInt, kHostVargraphic, paramUBigIntToVargraphic},
    {kCUBigInt, kHostLongVargraphic, paramUBigIntToVargraphic},
    {kCUBigInt, kHostSmallint, paramUBigIntToSmallint},
    {kCUBigInt, kHostScaledSmallint, paramUBigIntToScaledSmallint},
    {kCUBigInt, kHostInteger, paramUBigIntToInteger},
    {kCUBigInt, kHostScaledInteger, paramUBigIntToScaledInteger},
    {kCUBigInt, kHostBigint, paramUBigIntToBigint},
    {kCUBigInt, kHostDecimal, paramUBigIntToPacked},
    {kCUBigInt, kHostNumeric, paramUBigIntToZoned},
    {kCUBigInt, kHostFloat, paramUBigIntToHostFloat},
    {kCUBigInt, kHostClob, paramUBigIntToClob},
    {kCUBigInt, kHostClobLocator, paramUBigIntToClob},
    {kCUBigInt, kHostDbclob, paramUBigIntToDbclob},
    {kCUBigInt, kHostDbclobLocator, paramUBigIntToDbclob},
    {kCUBigInt, kHostDatalink, paramUBigIntToVarchar},
    {kCUBigInt, kHostRowid, paramUBigIntToVarchar},
    {kCUBigInt, kHostBinary, paramUBigIntToChar},
    {kCUBigInt, kHostVarbinary, paramUBigIntToVarchar},
    {kCUBigInt, kHostDecfloat, paramUBigIntToDecfloat},
    // SQL_C_FLOAT
    {kCFloat, kHostChar, paramFloatToChar},
    {kCFloat, kHostVarchar, paramFloatToVarchar},
    {kCFloat, kHostLongVarchar, paramFloatToVarchar},
    {kCFloat, kHostGraphic, paramFloatToGraphic},
    {kCFloat, kHostVargraphic, paramFloatToVargraphic},
    {kCFloat, kHostLongVargraphic, paramFloatToVargraphic},
    {kCFloat, kHostSmallint, paramFloatToSmallint},
    {kCFloat, kHostScaledSmallint, paramFloatToScaledSmallint},
    {kCFloat, kHostInteger, paramFloatToInteger},
    {kCFloat, kHostScaledInteger, paramFloatToScaledInteger},
    {kCFloat, kHostBigint, paramFloatToBigint},
    {kCFloat, kHostDecimal, paramFloatToPacked},
    {kCFloat, kHostNumeric, paramFloatToZoned},
    {kCFloat, kHostFloat, paramFloatToHostFloat},
    {kCFloat, kHostClob, paramFloatToClob},
    {kCFloat, kHostClobLocator, paramFloatToClob},
    {kCFloat, kHostDbclob, paramFloatToDbclob},
    {kCFloat, kHostDbclobLocator, paramFloatToDbclob},
    {kCFloat, kHostDatalink, paramFloatToVarchar},
    {kCFloat, kHostRowid, paramFloatToVarchar},
    {kCFloat, kHostBinary, paramFloatToChar},
    {kCFloat, kHostVarbinary, paramFloatToVarchar},
    {kCFloat, kHostDecfloat, paramFloatToDecfloat},
    // SQL_C_DOUBLE
    {kCDouble, kHostChar, paramDoubleToChar},
    {kCDouble, kHostVarchar, paramDoubleToVarchar},
    {kCDouble, kHostLongVarchar, paramDoubleToVarchar},
    {kCDouble, kHostGraphic, paramDoubleToGraphic},
    {kCDouble, kHostVargraphic, paramDoubleToVargraphic},
    {kCDouble, kHostLongVargraphic, paramDoubleToVargraphic},
    {kCDouble, kHostSmallint, paramDoubleToSmallint},
    {kCDouble, kHostScaledSmallint, paramDoubleToScaledSmallint},
    {kCDouble, kHostInteger, paramDoubleToInteger},
    {kCDouble, kHostScaledInteger, paramDoubleToScaledInteger},
    {kCDouble, kHostBigint, paramDoubleToBigint},
    {kCDouble, kHostDecimal, paramDoubleToPacked},
    {kCDouble, kHostNumeric, paramDoubleToZoned},
    {kCDouble, kHostFloat, paramDoubleToHostFloat},
    {kCDouble, kHostClob, paramDoubleToClob},
    {kCDouble, kHostClobLocator, paramDoubleToClob},
    {kCDouble, kHostDbclob, paramDoubleToDbclob},
    {kCDouble, kHostDbclobLocator, paramDoubleToDbclob},
    {kCDouble, kHostDatalink, paramDoubleToVarchar},
    {kCDouble, kHostRowid, paramDoubleToVarchar},
    {kCDouble, kHostBinary, paramDoubleToChar},
    {kCDouble, kHostVarbinary, paramDoubleToVarchar},
    {kCDouble, kHostDecfloat, paramDoubleToDecfloat},
    // SQL_C_BINARY
    {kCBinary, kHostChar, paramBinaryToChar},
    {kCBinary, kHostVarchar, paramBinaryToVarchar},
    {kCBinary, kHostLongVarchar, paramBinaryToVarchar},
    {kCBinary, kHostGraphic, paramBinaryToGraphic},
    {kCBinary, kHostVargraphic, paramBinaryToVargraphic},
    {kCBinary, kHostLongVargraphic, paramBinaryToVargraphic},
    {kCBinary, kHostSmallint, paramBinaryToSmallint},
    {kCBinary, kHostScaledSmallint, paramBinaryToScaledSmallint},
    {kCBinary, kHostInteger, paramBinaryToInteger},
    {kCBinary, kHostScaledInteger, paramBinaryToScaledInteger},
    {kCBinary, kHostBigint, paramBinaryToBigint},
    {kCBinary, kHostDecimal, paramBinaryToPacked},
    {kCBinary, kHostNumeric, paramBinaryToZoned},
    {kCBinary, kHostFloat, paramBinaryToHostFloat},
    {kCBinary, kHostBlob, paramBinaryToBlob},
    {kCBinary, kHostBlobLocator, paramBinaryToBlob},
    {kCBinary, kHostClob, paramBinaryToClob},
    {kCBinary, kHostClobLocator, paramBinaryToClob},
    {kCBinary, kHostDbclob, paramBinaryToDbclob},
    {kCBinary, kHostDbclobLocator, paramBinaryToDbclob},
    {kCBinary, kHostDate, paramBinaryToHostDate},
    {kCBinary, kHostTime, paramBinaryToHostTime},
    {kCBinary, kHostTimestamp, paramBinaryToHostTimestamp},
    {kCBinary, kHostDatalink, paramBinaryToVarchar},
    {kCBinary, kHostRowid, paramBinaryToVarchar},
    {kCBinary, kHostBinary, paramBinaryToHostBinary},
    {kCBinary, kHostVarbinary, paramBinaryToVarchar},
    {kCBinary, kHostDecfloat, paramBinaryToDecfloat},
    {kCBinary, kHostXml, paramBinaryToXml},
    {kCBinary, kHostXmlLocator, paramBinaryToXml},
    // SQL_C_TYPE_DATE
    {kCDate, kHostChar, paramDateToChar},
    {kCDate, kHostVarchar, paramDateToVarchar},
    {kCDate, kHostLongVarchar, paramDateToVarchar},
    {kCDate, kHostGraphic, paramDateToGraphic},
    {kCDate, kHostVargraphic, paramDateToVargraphic},
    {kCDate, kHostLongVargraphic, paramDateToVargraphic},
    {kCDate, kHostClob, paramDateToClob},
    {kCDate, kHostClobLocator, paramDateToClob},
    {kCDate, kHostDbclob, paramDateToDbclob},
    {kCDate, kHostDbclobLocator, paramDateToDbclob},
    {kCDate, kHostDate, paramDateToHostDate},
    {kCDate, kHostTimestamp, paramDateToHostTimestamp},
    {kCDate, kHostDatalink, paramDateToVarchar},
    {kCDate, kHostRowid, paramDateToVarchar},
    {kCDate, kHostBinary, paramDateToChar},
    {kCDate, kHostVarbinary, paramDateToVarchar},
    // SQL_C_TYPE_TIME
    {kCTime, kHostChar, paramTimeToChar},
    {kCTime, kHostVarchar, paramTimeToVarchar},
    {kCTime, kHostLongVarchar, paramTimeToVarchar},
    {kCTime, kHostGraphic, paramTimeToGraphic},
    {kCTime, kHostVargraphic, paramTimeToVargraphic},
    {kCTime, kHostLongVargraphic, paramTimeToVargraphic},
    {kCTime, kHostClob, paramTimeToClob},
    {kCTime, kHostClobLocator, paramTimeToClob},
    {kCTime, kHostDbclob, paramTimeToDbclob},
    {kCTime, kHostDbclobLocator, paramTimeToDbclob},
    {kCTime, kHostTime, paramTimeToHostTime},
    {kCTime, kHostTimestamp, paramTimeToHostTimestamp},
    {kCTime, kHostDatalink, paramTimeToVarchar},
    {kCTime, kHostRowid, paramTimeToVarchar},
    {kCTime, kHostBinary, paramTimeToChar},
    {kCTime, kHostVarbinary, paramTimeToVarchar},
    // SQL_C_TYPE_TIMESTAMP
    {kCTimestamp, kHostChar, paramTimestampToChar},
    {kCTimestamp, kHostVarchar, paramTimestampToVarchar},
    {kCTimestamp, kHostLongVarchar, paramTimestampToVarchar},
    {kCTimestamp, kHostGraphic, paramTimestampToGraphic},
    {kCTimestamp, kHostVargraphic, paramTimestampToVargraphic},
    {kCTimestamp, kHostLongVargraphic, paramTimestampToVargraphic},
    {kCTimestamp, kHostClob, paramTimestampToClob},
    {kCTimestamp, kHostClobLocator, paramTimestampToClob},
    {kCTimestamp, kHostDbclob, paramTimestampToDbclob},
    {kCTimestamp, kHostDbclobLocator, paramTimestampToDbclob},
    {kCTimestamp, kHostDate, paramTimestampToHostDate},
    {kCTimestamp, kHostTime, paramTimestampToHostTime},
    {kCTimestamp, kHostTimestamp, paramTimestampToHostTimestamp},
    {kCTimestamp, kHostDatalink, paramTimestampToVarchar},
    {kCTimestamp, kHostRowid, paramTimestampToVarchar},
    {kCTimestamp, kHostBinary, paramTimestampToChar},
    {kCTimestamp, kHostVarbinary, paramTimestampToVarchar},
};

// Fetch: host type -> C type, with the same defaults.
constexpr ConvCell kFetchCells[] = {
    // CHAR
    {kCChar, kHostChar, fetchCharToChar},
    {kCWChar, kHostChar, fetchCharToWChar},
    {kCBit, kHostChar, fetchCharToBit},
    {kCNumeric, kHostChar, fetchCharToNumeric},
    {kCSTinyInt, kHostChar, fetchCharToSTinyInt},
    {kCUTinyInt, kHostChar, fetchCharToUTinyInt},
    {kCTinyInt, kHostChar, fetchCharToSTinyInt},
    {kCSShort, kHostChar, fetchCharToSShort},
    {kCUShort, kHostChar, fetchCharToUShort},
    {kCShort, kHostChar, fetchCharToSShort},
    {kCSLong, kHostChar, fetchCharToSLong},
    {kCULong, kHostChar, fetchCharToULong},
    {kCLong, kHostChar, fetchCharToSLong},
    {kCSBigInt, kHostChar, fetchCharToSBigInt},
    {kCUBigInt, kHostChar, fetchCharToUBigInt},
    {kCFloat, kHostChar, fetchCharToFloat},
    {kCDouble, kHostChar, fetchCharToDouble},
    {kCBinary, kHostChar, fetchCharToBinary},
    {kCDate, kHostChar, fetchCharToDate},
    {kCTime, kHostChar, fetchCharToTime},
    {kCTimestamp, kHostChar, fetchCharToTimestamp},
    // VARCHAR
    {kCChar, kHostVarchar, fetchCharToChar},
    {kCWChar, kHostVarchar, fetchCharToWChar},
    {kCBit, kHostVarchar, fetchCharToBit},
    {kCNumeric, kHostVarchar, fetchCharToNumeric},
    {kCSTinyInt, kHostVarchar, fetchCharToSTinyInt},
    {kCUTinyInt, kHostVarchar, fetchCharToUTinyInt},
    {kCTinyInt, kHostVarchar, fetchCharToSTinyInt},
    {kCSShort, kHostVarchar, fetchCharToSShort},
    {kCUShort, kHostVarchar, fetchCharToUShort},
    {kCShort, kHostVarchar, fetchCharToSShort},
    {kCSLong, kHostVarchar, fetchCharToSLong},
    {kCULong, kHostVarchar, fetchCharToULong},
    {kCLong, kHostVarchar, fetchCharToSLong},
    {kCSBigInt, kHostVarchar, fetchCharToSBigInt},
    {kCUBigInt, kHostVarchar, fetchCharToUBigInt},
    {kCFloat, kHostVarchar, fetchCharToFloat},
    {kCDouble, kHostVarchar, fetchCharToDouble},
    {kCBinary, kHostVarchar, fetchCharToBinary},
    {kCDate, kHostVarchar, fetchCharToDate},
    {kCTime, kHostVarchar, fetchCharToTime},
    {kCTimestamp, kHostVarchar, fetchCharToTimestamp},
    // LONG VARCHAR
    {kCChar, kHostLongVarchar, fetchCharToChar},
    {kCWChar, kHostLongVarchar, fetchCharToWChar},
    {kCBit, kHostLongVarchar, fetchCharToBit},
    {kCNumeric, kHostLongVarchar, fetchCharToNumeric},
    {kCSTinyInt, kHostLongVarchar, fetchCharToSTinyInt},
    {kCUTinyInt, kHostLongVarchar, fetchCharToUTinyInt},
    {kCTinyInt, kHostLongVarchar, fetchCharToSTinyInt},
    {kCSShort, kHostLongVarchar, fetchCharToSShort},
    {kCUShort, kHostLongVarchar, fetchCharToUShort},
    {kCShort, kHostLongVarchar, fetchCharToSShort},
    {kCSLong, kHostLongVarchar, fetchCharToSLong},
    {kCULong, kHostLongVarchar, fetchCharToULong},
    {kCLong, kHostLongVarchar, fetchCharToSLong},
    {kCSBigInt, kHostLongVarchar, fetchCharToSBigInt},
    {kCUBigInt, kHostLongVarchar, fetchCharToUBigInt},
    {kCFloat, kHostLongVarchar, fetchCharToFloat},
    {kCDouble, kHostLongVarchar, fetchCharToDouble},
    {kCBinary, kHostLongVarchar, fetchCharToBinary},
    {kCDate, kHostLongVarchar, fetchCharToDate},
    {kCTime, kHostLongVarchar, fetchCharToTime},
    {kCTimestamp, kHostLongVarchar, fetchCharToTimestamp},
    // GRAPHIC
    {kCChar, kHostGraphic, fetchGraphicToChar},
    {kCWChar, kHostGraphic, fetchGraphicToWChar},
    {kCBit, kHostGraphic, fetchGraphicToBit},
    {kCNumeric, kHostGraphic, fetchGraphicToNumeric},
    {kCSTinyInt, kHostGraphic, fetchGraphicToSTinyInt},
    {kCUTinyInt, kHostGraphic, fetchGraphicToUTinyInt},
    {kCTinyInt, kHostGraphic, fetchGraphicToSTinyInt},
    {kCSShort, kHostGraphic, fetchGraphicToSShort},
    {kCUShort, kHostGraphic, fetchGraphicToUShort},
    {kCShort, kHostGraphic, fetchGraphicToSShort},
    {kCSLong, kHostGraphic, fetchGraphicToSLong},
    {kCULong, kHostGraphic, fetchGraphicToULong},
    {kCLong, kHostGraphic, fetchGraphicToSLong},
    {kCSBigInt, kHostGraphic, fetchGraphicToSBigInt},
    {kCUBigInt, kHostGraphic, fetchGraphicToUBigInt},
    {kCFloat, kHostGraphic, fetchGraphicToFloat},
    {kCDouble, kHostGraphic, fetchGraphicToDouble},
    {kCBinary, kHostGraphic, fetchGraphicToBinary},
    {kCDate, kHostGraphic, fetchGraphicToDate},
    {kCTime, kHostGraphic, fetchGraphicToTime},
    {kCTimestamp, kHostGraphic, fetchGraphicToTimestamp},
    // VARGRAPHIC
    {kCChar, kHostVargraphic, fetchGraphicToChar},
    {kCWChar, kHostVargraphic, fetchGraphicToWChar},
    {kCBit, kHostVargraphic, fetchGraphicToBit},
    {kCNumeric, kHostVargraphic, fetchGraphicToNumeric},
    {kCSTinyInt, kHostVargraphic, fetchGraphicToSTinyInt},
    {kCUTinyInt, kHostVargraphic, fetchGraphicToUTinyInt},
    {kCTinyInt, kHostVargraphic, fetchGraphicToSTinyInt},
    {kCSShort, kHostVargraphic, fetchGraphicToSShort},
    {kCUShort, kHostVargraphic, fetchGraphicToUShort},
    {kCShort, kHostVargraphic, fetchGraphicToSShort},
    {kCSLong, kHostVargraphic, fetchGraphicToSLong},
    {kCULong, kHostVargraphic, fetchGraphicToULong},
    {kCLong, kHostVargraphic, fetchGraphicToSLong},
    {kCSBigInt, kHostVargraphic, fetchGraphicToSBigInt},
    {kCUBigInt, kHostVargraphic, fetchGraphicToUBigInt},
    {kCFloat, kHostVargraphic, fetchGraphicToFloat},
    {kCDouble, kHostVargraphic, fetchGraphicToDouble},
    {kCBinary, kHostVargraphic, fetchGraphicToBinary},
    {kCDate, kHostVargraphic, fetchGraphicToDate},
    {kCTime, kHostVargraphic, fetchGraphicToTime},
    {kCTimestamp, kHostVargraphic, fetchGraphicToTimestamp},
    // LONG VARGRAPHIC
    {kCChar, kHostLongVargraphic, fetchGraphicToChar},
    {kCWChar, kHostLongVargraphic, fetchGraphicToWChar},
    {kCBit, kHostLongVargraphic, fetchGraphicToBit},
    {kCNumeric, kHostLongVargraphic, fetchGraphicToNumeric},
    {kCSTinyInt, kHostLongVargraphic, fetchGraphicToSTinyInt},
    {kCUTinyInt, kHostLongVargraphic, fetchGraphicToUTinyInt},
    {kCTinyInt, kHostLongVargraphic, fetchGraphicToSTinyInt},
    {kCSShort, kHostLongVargraphic, fetchGraphicToSShort},
    {kCUShort, kHostLongVargraphic, fetchGraphicToUShort},
    {kCShort, kHostLongVargraphic, fetchGraphicToSShort},
    {kCSLong, kHostLongVargraphic, fetchGraphicToSLong},
    {kCULong, kHostLongVargraphic, fetchGraphicToULong},
    {kCLong, kHostLongVargraphic, fetchGraphicToSLong},
    {kCSBigInt, kHostLongVargraphic, fetchGraphicToSBigInt},
    {kCUBigInt, kHostLongVargraphic, fetchGraphicToUBigInt},
    {kCFloat, kHostLongVargraphic, fetchGraphicToFloat},
    {kCDouble, kHostLongVargraphic, fetchGraphicToDouble},
    {kCBinary, kHostLongVargraphic, fetchGraphicToBinary},
    {kCDate, kHostLongVargraphic, fetchGraphicToDate},
    {kCTime, kHostLongVargraphic, fetchGraphicToTime},
    {kCTimestamp, kHostLongVargraphic, fetchGraphicToTimestamp},
    // SMALLINT
    {kCChar, kHostSmallint, fetchSmallintToChar},
    {kCWChar, kHostSmallint, fetchSmallintToWChar},
    {kCBit, kHostSmallint, fetchSmallintToBit},
    {kCNumeric, kHostSmallint, fetchSmallintToNumeric},
    {kCSTinyInt, kHostSmallint, fetchSmallintToSTinyInt},
    {kCUTinyInt, kHostSmallint, fetchSmallintToUTinyInt},
    {kCTinyInt, kHostSmallint, fetchSmallintToSTinyInt},
    {kCSShort, kHostSmallint, convertSwap2},
    {kCUShort, kHostSmallint, fetchSmallintToUShort},
    {kCShort, kHostSmallint, convertSwap2},
    {kCSLong, kHostSmallint, fetchSmallintToSLong},
    {kCULong, kHostSmallint, fetchSmallintToULong},
    {kCLong, kHostSmallint, fetchSmallintToSLong},
    {kCSBigInt, kHostSmallint, fetchSmallintToSBigInt},
    {kCUBigInt, kHostSmallint, fetchSmallintToUBigInt},
    {kCFloat, kHostSmallint, fetchSmallintToFloat},
    {kCDouble, kHostSmallint, fetchSmallintToDouble},
    {kCBinary, kHostSmallint, fetchSmallintToBinary},
    // SMALLINT scaled
    {kCChar, kHostScaledSmallint, fetchScaledSmallintToChar},
    {kCWChar, kHostScaledSmallint, fetchScaledSmallintToWChar},
    {kCBit, kHostScaledSmallint, fetchScaledSmallintToBit},
    {kCNumeric, kHostScaledSmallint, fetchScaledSmallintToNumeric},
    {kCSTinyInt, kHostScaledSmallint, fetchScaledSmallintToSTinyInt},
    {kCUTinyInt, kHostScaledSmallint, fetchScaledSmallintToUTinyInt},
    {kCTinyInt, kHostScaledSmallint, fetchScaledSmallintToSTinyInt},
    {kCSShort, kHostScaledSmallint, fetchScaledSmallintToSShort},
    {kCUShort, kHostScaledSmallint, fetchScaledSmallintToUShort},
    {kCShort, kHostScaledSmallint, fetchScaledSmallintToSShort},
    {kCSLong, kHostScaledSmallint, fetchScaledSmallintToSLong},
    {kCULong, kHostScaledSmallint, fetchScaledSmallintToULong},
    {kCLong, kHostScaledSmallint, fetchScaledSmallintToSLong},
    {kCSBigInt, kHostScaledSmallint, fetchScaledSmallintToSBigInt},
    {kCUBigInt, kHostScaledSmallint, fetchScaledSmallintToUBigInt},
    {kCFloat, kHostScaledSmallint, fetchScaledSmallintToFloat},
    {kCDouble, kHostScaledSmallint, fetchScaledSmallintToDouble},
    {kCBinary, kHostScaledSmallint, fetchScaledSmallintToBinary},
    // INTEGER
    {kCChar, kHostInteger, fetchIntegerToChar},
    {kCWChar, kHostInteger, fetchIntegerToWChar},
    {kCBit, kHostInteger, fetchIntegerToBit},
    {kCNumeric, kHostInteger, fetchIntegerToNumeric},
    {kCSTinyInt, kHostInteger, fetchIntegerToSTinyInt},
    {kCUTinyInt, kHostInteger, fetchIntegerToUTinyInt},
    {kCTinyInt, kHostInteger, fetchIntegerToSTinyInt},
    {kCSShort, kHostInteger, fetchIntegerToSShort},
    {kCUShort, kHostInteger, fetchIntegerToUShort},
    {kCShort, kHostInteger, fetchIntegerToSShort},
    {kCSLong, kHostInteger, convertSwap4},
    {kCULong, kHostInteger, fetchIntegerToULong},
    {kCLong, kHostInteger, convertSwap4},
    {kCSBigInt, kHostInteger, fetchIntegerToSBigInt},
    {kCUBigInt, kHostInteger, fetchIntegerToUBigInt},
    {kCFloat, kHostInteger, fetchIntegerToFloat},
    {kCDouble, kHostInteger, fetchIntegerToDouble},
    {kCBinary, kHostInteger, fetchIntegerToBinary},
    // INTEGER scaled
    {kCChar, kHostScaledInteger, fetchScaledIntegerToChar},
    {kCWChar, kHostScaledInteger, fetchScaledIntegerToWChar},
    {kCBit, kHostScaledInteger, fetchScaledIntegerToBit},
    {kCNumeric, kHostScaledInteger, fetchScaledIntegerToNumeric},
    {kCSTinyInt, kHostScaledInteger, fetchScaledIntegerToSTinyInt},
    {kCUTinyInt, kHostScaledInteger, fetchScaledIntegerToUTinyInt},
    {kCTinyInt, kHostScaledInteger, fetchScaledIntegerToSTinyInt},
    {kCSShort, kHostScaledInteger, fetchScaledIntegerToSShort},
    {kCUShort, kHostScaledInteger, fetchScaledIntegerToUShort},
    {kCShort, kHostScaledInteger, fetchScaledIntegerToSShort},
    {kCSLong, kHostScaledInteger, fetchScaledIntegerToSLong},
    {kCULong, kHostScaledInteger, fetchScaledIntegerToULong},
    {kCLong, kHostScaledInteger, fetchScaledIntegerToSLong},
    {kCSBigInt, kHostScaledInteger, fetchScaledIntegerToSBigInt},
    {kCUBigInt, kHostScaledInteger, fetchScaledIntegerToUBigInt},
    {kCFloat, kHostScaledInteger, fetchScaledIntegerToFloat},
    {kCDouble, kHostScaledInteger, fetchScaledIntegerToDouble},
    {kCBinary, kHostScaledInteger, fetchScaledIntegerToBinary},
    // BIGINT
    {kCChar, kHostBigint, fetchBigintToChar},
    {kCWChar, kHostBigint, fetchBigintToWChar},
    {kCBit, kHostBigint, fetchBigintToBit},
    {kCNumeric, kHostBigint, fetchBigintToNumeric},
    {kCSTinyInt, kHostBigint, fetchBigintToSTinyInt},
    {kCUTinyInt, kHostBigint, fetchBigintToUTinyInt},
    {kCTinyInt, kHostBigint, fetchBigintToSTinyInt},
    {kCSShort, kHostBigint, fetchBigintToSShort},
    {kCUShort, kHostBigint, fetchBigintToUShort},
    {kCShort, kHostBigint, fetchBigintToSShort},
    {kCSLong, kHostBigint, fetchBigintToSLong},
    {kCULong, kHostBigint, fetchBigintToULong},
    {kCLong, kHostBigint, fetchBigintToSLong},
    {kCSBigInt, kHostBigint, convertSwap8},
    {kCUBigInt, kHostBigint, fetchBigintToUBigInt},
    {kCFloat, kHostBigint, fetchBigintToFloat},
    {kCDouble, kHostBigint, fetchBigintToDouble},
    {kCBinary, kHostBigint, fetchBigintToBinary},
    // DECIMAL
    {kCChar, kHostDecimal, fetchPackedToChar},
    {kCWChar, kHostDecimal, fetchPackedToWChar},
    {kCBit, kHostDecimal, fetchPackedToBit},
    {kCNumeric, kHostDecimal, fetchPackedToNumeric},
    {kCSTinyInt, kHostDecimal, fetchPackedToSTinyInt},
    {kCUTinyInt, kHostDecimal, fetchPackedToUTinyInt},
    {kCTinyInt, kHostDecimal, fetchPackedToSTinyInt},
    {kCSShort, kHostDecimal, fetchPackedToSShort},
    {kCUShort, kHostDecimal, fetchPackedToUShort},
    {kCShort, kHostDecimal, fetchPackedToSShort},
    {kCSLong, kHostDecimal, fetchPackedToSLong},
    {kCULong, kHostDecimal, fetchPackedToULong},
    {kCLong, kHostDecimal, fetchPackedToSLong},
    {kCSBigInt, kHostDecimal, fetchPackedToSBigInt},
    {kCUBigInt, kHostDecimal, fetchPackedToUBigInt},
    {kCFloat, kHostDecimal, fetchPackedToFloat},
    {kCDouble, kHostDecimal, fetchPackedToDouble},
    {kCBinary, kHostDecimal, fetchPackedToBinary},
    // NUMERIC
    {kCChar, kHostNumeric, fetchZonedToChar},
    {kCWChar, kHostNumeric, fetchZonedToWChar},
    {kCBit, kHostNumeric, fetchZonedToBit},
    {kCNumeric, kHostNumeric, fetchZonedToNumeric},
    {kCSTinyInt, kHostNumeric, fetchZonedToSTinyInt},
    {kCUTinyInt, kHostNumeric, fetchZonedToUTinyInt},
    {kCTinyInt, kHostNumeric, fetchZonedToSTinyInt},
    {kCSShort, kHostNumeric, fetchZonedToSShort},
    {kCUShort, kHostNumeric, fetchZonedToUShort},
    {kCShort, kHostNumeric, fetchZonedToSShort},
    {kCSLong, kHostNumeric, fetchZonedToSLong},
    {kCULong, kHostNumeric, fetchZonedToULong},
    {kCLong, kHostNumeric, fetchZonedToSLong},
    {kCSBigInt, kHostNumeric, fetchZonedToSBigInt},
    {kCUBigInt, kHostNumeric, fetchZonedToUBigInt},
    {kCFloat, kHostNumeric, fetchZonedToFloat},
    {kCDouble, kHostNumeric, fetchZonedToDouble},
    {kCBinary, kHostNumeric, fetchZonedToBinary},
    // FLOAT
    {kCChar, kHostFloat, fetchHostFloatToChar},
    {kCWChar, kHostFloat, fetchHostFloatToWChar},
    {kCBit, kHostFloat, fetchHostFloatToBit},
    {kCNumeric, kHostFloat, fetchHostFloatToNumeric},
    {kCSTinyInt, kHostFloat, fetchHostFloatToSTinyInt},
    {kCUTinyInt, kHostFloat, fetchHostFloatToUTinyInt},
    {kCTinyInt, kHostFloat, fetchHostFloatToSTinyInt},
    {kCSShort, kHostFloat, fetchHostFloatToSShort},
    {kCUShort, kHostFloat, fetchHostFloatToUShort},
    {kCShort, kHostFloat, fetchHostFloatToSShort},
    {kCSLong, kHostFloat, fetchHostFloatToSLong},
    {kCULong, kHostFloat, fetchHostFloatToULong},
    {kCLong, kHostFloat, fetchHostFloatToSLong},
    {kCSBigInt, kHostFloat, fetchHostFloatToSBigInt},
    {kCUBigInt, kHostFloat, fetchHostFloatToUBigInt},
    {kCFloat, kHostFloat, fetchHostFloatToFloat},
    {kCDouble, kHostFloat, fetchHostFloatToDouble},
    {kCBinary, kHostFloat, fetchHostFloatToBinary},
    // BLOB
    {kCChar, kHostBlob, fetchBlobToChar},
    {kCWChar, kHostBlob, fetchBlobToWChar},
    {kCBinary, kHostBlob, fetchBlobToBinary},
    // BLOB locator
    {kCChar, kHostBlobLocator, fetchBlobToChar},
    {kCWChar, kHostBlobLocator, fetchBlobToWChar},
    {kCBinary, kHostBlobLocator, fetchBlobToBinary},
    // CLOB
    {kCChar, kHostClob, fetchCharToChar},
    {kCWChar, kHostClob, fetchCharToWChar},
    {kCBit, kHostClob, fetchCharToBit},
    {kCNumeric, kHostClob, fetchCharToNumeric},
    {kCSTinyInt, kHostClob, fetchCharToSTinyInt},
    {kCUTinyInt, kHostClob, fetchCharToUTinyInt},
    {kCTinyInt, kHostClob, fetchCharToSTinyInt},
    {kCSShort, kHostClob, fetchCharToSShort},
    {kCUShort, kHostClob, fetchCharToUShort},
    {kCShort, kHostClob, fetchCharToSShort},
    {kCSLong, kHostClob, fetchCharToSLong},
    {kCULong, kHostClob, fetchCharToULong},
    {kCLong, kHostClob, fetchCharToSLong},
    {kCSBigInt, kHostClob, fetchCharToSBigInt},
    {kCUBigInt, kHostClob, fetchCharToUBigInt},
    {kCFloat, kHostClob, fetchCharToFloat},
    {kCDouble, kHostClob, fetchCharToDouble},
    {kCBinary, kHostClob, fetchCharToBinary},
    {kCDate, kHostClob, fetchCharToDate},
    {kCTime, kHostClob, fetchCharToTime},
    {kCTimestamp, kHostClob, fetchCharToTimestamp},
    // CLOB locator
    {kCChar, kHostClobLocator, fetchCharToChar},
    {kCWChar, kHostClobLocator, fetchCharToWChar},
    {kCBit, kHostClobLocator, fetchCharToBit},
    {kCNumeric, kHostClobLocator, fetchCharToNumeric},
    {kCSTinyInt, kHostClobLocator, fetchCharToSTinyInt},
    {kCUTinyInt, kHostClobLocator, fetchCharToUTinyInt},
    {kCTinyInt, kHostClobLocator, fetchCharToSTinyInt},
    {kCSShort, kHostClobLocator, fetchCharToSShort},
    {kCUShort, kHostClobLocator, fetchCharToUShort},
    {kCShort, kHostClobLocator, fetchCharToSShort},
    {kCSLong, kHostClobLocator, fetchCharToSLong},
    {kCULong, kHostClobLocator, fetchCharToULong},
    {kCLong, kHostClobLocator, fetchCharToSLong},
    {kCSBigInt, kHostClobLocator, fetchCharToSBigInt},
    {kCUBigInt, kHostClobLocator, fetchCharToUBigInt},
    {kCFloat, kHostClobLocator, fetchCharToFloat},
    {kCDouble, kHostClobLocator, fetchCharToDouble},
    {kCBinary, kHostClobLocator, fetchCharToBinary},
    {kCDate, kHostClobLocator, fetchCharToDate},
    {kCTime, kHostClobLocator, fetchCharToTime},
    {kCTimestamp, kHostClobLocator, fetchCharToTimestamp},
    // DBCLOB
    {kCChar, kHostDbclob, fetchGraphicToChar},
    {kCWChar, kHostDbclob, fetchGraphicToWChar},
    {kCBit, kHostDbclob, fetchGraphicToBit},
    {kCNumeric, kHostDbclob, fetchGraphicToNumeric},
    {kCSTinyInt, kHostDbclob, fetchGraphicToSTinyInt},
    {kCUTinyInt, kHostDbclob, fetchGraphicToUTinyInt},
    {kCTinyInt, kHostDbclob, fetchGraphicToSTinyInt},
    {kCSShort, kHostDbclob, fetchGraphicToSShort},
    {kCUShort, kHostDbclob, fetchGraphicToUShort},
    {kCShort, kHostDbclob, fetchGraphicToSShort},
    {kCSLong, kHostDbclob, fetchGraphicToSLong},
    {kCULong, kHostDbclob, fetchGraphicToULong},
    {kCLong, kHostDbclob, fetchGraphicToSLong},
    {kCSBigInt, kHostDbclob, fetchGraphicToSBigInt},
    {kCUBigInt, kHostDbclob, fetchGraphicToUBigInt},
    {kCFloat, kHostDbclob, fetchGraphicToFloat},
    {kCDouble, kHostDbclob, fetchGraphicToDouble},
    {kCBinary, kHostDbclob, fetchGraphicToBinary},
    {kCDate, kHostDbclob, fetchGraphicToDate},
    {kCTime, kHostDbclob, fetchGraphicToTime},
    {kCTimestamp, kHostDbclob, fetchGraphicToTimestamp},
    // DBCLOB locator
    {kCChar, kHostDbclobLocator, fetchGraphicToChar},
    {kCWChar, kHostDbclobLocator, fetchGraphicToWChar},
    {kCBit, kHostDbclobLocator, fetchGraphicToBit},
    {kCNumeric, kHostDbclobLocator, fetchGraphicToNumeric},
    {kCSTinyInt, kHostDbclobLocator, fetchGraphicToSTinyInt},
    {kCUTinyInt, kHostDbclobLocator, fetchGraphicToUTinyInt},
    {kCTinyInt, kHostDbclobLocator, fetchGraphicToSTinyInt},
    {kCSShort, kHostDbclobLocator, fetchGraphicToSShort},
    {kCUShort, kHostDbclobLocator, fetchGraphicToUShort},
    {kCShort, kHostDbclobLocator, fetchGraphicToSShort},
    {kCSLong, kHostDbclobLocator, fetchGraphicToSLong},
    {kCULong, kHostDbclobLocator, fetchGraphicToULong},
    {kCLong, kHostDbclobLocator, fetchGraphicToSLong},
    {kCSBigInt, kHostDbclobLocator, fetchGraphicToSBigInt},
    {kCUBigInt, kHostDbclobLocator, fetchGraphicToUBigInt},
    {kCFloat, kHostDbclobLocator, fetchGraphicToFloat},
    {kCDouble, kHostDbclobLocator, fetchGraphicToDouble},
    {kCBinary, kHostDbclobLocator, fetchGraphicToBinary},
    {kCDate, kHostDbclobLocator, fetchGraphicToDate},
    {kCTime, kHostDbclobLocator, fetchGraphicToTime},
    {kCTimestamp, kHostDbclobLocator, fetchGraphicToTimestamp},
    // DATE
    {kCChar, kHostDate, fetchHostDateToChar},
    {kCWChar, kHostDate, fetchHostDateToWChar},
    {kCBinary, kHostDate, fetchHostDateToBinary},
    {kCDate, kHostDate, fetchHostDateToDate},
    {kCTimestamp, kHostDate, fetchHostDateToTimestamp},
    // TIME
    {kCChar, kHostTime, fetchHostTimeToChar},
    {kCWChar, kHostTime, fetchHostTimeToWChar},
    {kCBinary, kHostTime, fetchHostTimeToBinary},
    {kCTime, kHostTime, fetchHostTimeToTime},
    {kCTimestamp, kHostTime, fetchHostTimeToTimestamp},
    // TIMESTAMP
    {kCChar, kHostTimestamp, fetchHostTimestampToChar},
    {kCWChar, kHostTimestamp, fetchHostTimestampToWChar},
    {kCBinary, kHostTimestamp, fetchHostTimestampToBinary},
    {kCDate, kHostTimestamp, fetchHostTimestampToDate},
    {kCTime, kHostTimestamp, fetchHostTimestampToTime},
    {kCTimestamp, kHostTimestamp, fetchHostTimestampToTimestamp},
    // DATALINK
    {kCChar, kHostDatalink, fetchCharToChar},
    {kCWChar, kHostDatalink, fetchCharToWChar},
    {kCBit, kHostDatalink, fetchCharToBit},
    {kCNumeric, kHostDatalink, fetchCharToNumeric},
    {kCSTinyInt, kHostDatalink, fetchCharToSTinyInt},
    {kCUTinyInt, kHostDatalink, fetchCharToUTinyInt},
    {kCTinyInt, kHostDatalink, fetchCharToSTinyInt},
    {kCSShort, kHostDatalink, fetchCharToSShort},
    {kCUShort, kHostDatalink, fetchCharToUShort},
    {kCShort, kHostDatalink, fetchCharToSShort},
    {kCSLong, kHostDatalink, fetchCharToSLong},
    {kCULong, kHostDatalink, fetchCharToULong},
    {kCLong, kHostDatalink, fetchCharToSLong},
    {kCSBigInt, kHostDatalink, fetchCharToSBigInt},
    {kCUBigInt, kHostDatalink, fetchCharToUBigInt},
    {kCFloat, kHostDatalink, fetchCharToFloat},
    {kCDouble, kHostDatalink, fetchCharToDouble},
    {kCBinary, kHostDatalink, fetchCharToBinary},
    {kCDate, kHostDatalink, fetchCharToDate},
    {kCTime, kHostDatalink, fetchCharToTime},
    {kCTimestamp, kHostDatalink, fetchCharToTimestamp},
    // ROWID
    {kCChar, kHostRowid, fetchCharToChar},
    {kCWChar, kHostRowid, fetchCharToWChar},
    {kCBit, kHostRowid, fetchCharToBit},
    {kCNumeric, kHostRowid, fetchCharToNumeric},
    {kCSTinyInt, kHostRowid, fetchCharToSTinyInt},
    {kCUTinyInt, kHostRowid, fetchCharToUTinyInt},
    {kCTinyInt, kHostRowid, fetchCharToSTinyInt},
    {kCSShort, kHostRowid, fetchCharToSShort},
    {kCUShort, kHostRowid, fetchCharToUShort},
    {kCShort, kHostRowid, fetchCharToSShort},
    {kCSLong, kHostRowid, fetchCharToSLong},
    {kCULong, kHostRowid, fetchCharToULong},
    {kCLong, kHostRowid, fetchCharToSLong},
    {kCSBigInt, kHostRowid, fetchCharToSBigInt},
    {kCUBigInt, kHostRowid, fetchCharToUBigInt},
    {kCFloat, kHostRowid, fetchCharToFloat},
    {kCDouble, kHostRowid, fetchCharToDouble},
    {kCBinary, kHostRowid, fetchCharToBinary},
    {kCDate, kHostRowid, fetchCharToDate},
    {kCTime, kHostRowid, fetchCharToTime},
    {kCTimestamp, kHostRowid, fetchCharToTimestamp},
    // BINARY
    {kCChar, kHostBinary, fetchCharToChar},
    {kCWChar, kHostBinary, fetchCharToWChar},
    {kCBit, kHostBinary, fetchCharToBit},
    {kCNumeric, kHostBinary, fetchCharToNumeric},
    {kCSTinyInt, kHostBinary, fetchCharToSTinyInt},
    {kCUTinyInt, kHostBinary, fetchCharToUTinyInt},
    {kCTinyInt, kHostBinary, fetchCharToSTinyInt},
    {kCSShort, kHostBinary, fetchCharToSShort},
    {kCUShort, kHostBinary, fetchCharToUShort},
    {kCShort, kHostBinary, fetchCharToSShort},
    {kCSLong, kHostBinary, fetchCharToSLong},
    {kCULong, kHostBinary, fetchCharToULong},
    {kCLong, kHostBinary, fetchCharToSLong},
    {kCSBigInt, kHostBinary, fetchCharToSBigInt},
    {kCUBigInt, kHostBinary, fetchCharToUBigInt},
    {kCFloat, kHostBinary, fetchCharToFloat},
    {kCDouble, kHostBinary, fetchCharToDouble},
    {kCBinary, kHostBinary, fetchCharToBinary},
    {kCDate, kHostBinary, fetchCharToDate},
    {kCTime, kHostBinary, fetchCharToTime},
    {kCTimestamp, kHostBinary, fetchCharToTimestamp},
    // VARBINARY
    {kCChar, kHostVarbinary, fetchCharToChar},
    {kCWChar, kHostVarbinary, fetchCharToWChar},
    {kCBit, kHostVarbinary, fetchCharToBit},
    {kCNumeric, kHostVarbinary, fetchCharToNumeric},
    {kCSTinyInt, kHostVarbinary, fetchCharToSTinyInt},
    {kCUTinyInt, kHostVarbinary, fetchCharToUTinyInt},
    {kCTinyInt, kHostVarbinary, fetchCharToSTinyInt},
    {kCSShort, kHostVarbinary, fetchCharToSShort},
    {kCUShort, kHostVarbinary, fetchCharToUShort},
    {kCShort, kHostVarbinary, fetchCharToSShort},
    {kCSLong, kHostVarbinary, fetchCharToSLong},
    {kCULong, kHostVarbinary, fetchCharToULong},
    {kCLong, kHostVarbinary, fetchCharToSLong},
    {kCSBigInt, kHostVarbinary, fetchCharToSBigInt},
    {kCUBigInt, kHostVarbinary, fetchCharToUBigInt},
    {kCFloat, kHostVarbinary, fetchCharToFloat},
    {kCDouble, kHostVarbinary, fetchCharToDouble},
    {kCBinary, kHostVarbinary, fetchCharToBinary},
    {kCDate, kHostVarbinary, fetchCharToDate},
    {kCTime, kHostVarbinary, fetchCharToTime},
    {kCTimestamp, kHostVarbinary, fetchCharToTimestamp},
    // type 100
    {kCChar, kHostUtf16Vargraphic, fetchUtf16VargraphicToChar},
    {kCWChar, kHostUtf16Vargraphic, fetchUtf16VargraphicToWChar},
    {kCBinary, kHostUtf16Vargraphic, fetchUtf16VargraphicToBinary},
    // DECFLOAT
    {kCChar, kHostDecfloat, fetchDecfloatToChar},
    {kCWChar, kHostDecfloat, fetchDecfloatToWChar},
    {kCBit, kHostDecfloat, fetchDecfloatToBit},
    {kCNumeric, kHostDecfloat, fetchDecfloatToNumeric},
    {kCSTinyInt, kHostDecfloat, fetchDecfloatToSTinyInt},
    {kCUTinyInt, kHostDecfloat, fetchDecfloatToUTinyInt},
    {kCTinyInt, kHostDecfloat, fetchDecfloatToSTinyInt},
    {kCSShort, kHostDecfloat, fetchDecfloatToSShort},
    {kCUShort, kHostDecfloat, fetchDecfloatToUShort},
    {kCShort, kHostDecfloat, fetchDecfloatToSShort},
    {kCSLong, kHostDecfloat, fetchDecfloatToSLong},
    {kCULong, kHostDecfloat, fetchDecfloatToULong},
    {kCLong, kHostDecfloat, fetchDecfloatToSLong},
    {kCSBigInt, kHostDecfloat, fetchDecfloatToSBigInt},
    {kCUBigInt, kHostDecfloat, fetchDecfloatToUBigInt},
    {kCFloat, kHostDecfloat, fetchDecfloatToFloat},
    {kCDouble, kHostDecfloat, fetchDecfloatToDouble},
    {kCBinary, kHostDecfloat, fetchDecfloatToBinary},
    // XML
    {kCChar, kHostXml, fetchXmlToChar},
    {kCWChar, kHostXml, fetchXmlToWChar},
    {kCBinary, kHostXml, fetchCharToBinary},
    // XML locator
    {kCChar, kHostXmlLocator, fetchXmlToChar},
    {kCWChar, kHostXmlLocator, fetchXmlToWChar},
    {kCBinary, kHostXmlLocator, fetchCharToBinary},
};

using ParamMatrix = std::array<std::array<CONV_ROUTINE, kConvHostIndexCount>, kConvCIndexCount>;
using FetchMatrix = std::array<std::array<CONV_ROUTINE, kConvCIndexCount>, kConvHostIndexCount>;

// Fills the whole matrix with the two refusing routines and then lays the listed cells over them.
// The order matters: filling afterwards would wipe the cells out. As the result initialises a
// constexpr object, a cell with an index outside the matrix stops the build instead of writing
// astray at run time.
constexpr ParamMatrix buildParamMatrix() {
  // The braces set each element to null first, which constant evaluation needs before elements are
  // assigned one by one; the loops then replace every null, so a lookup can call what it finds
  // without a test.
  ParamMatrix m{};
  for (int32_t c = 0; c < kConvCIndexCount; ++c) {
    for (int32_t h = 0; h < kConvHostIndexCount; ++h) {
      // Host type 100 is only ever read.
      bool unknown = c == kCUnknown || h == kHostUnknown || h == kHostUtf16Vargraphic;
      // The two refusals differ in their message: 30039 for a type that has no meaning here, 30009
      // for two known types between which nothing converts, such as a C date into a host INTEGER.
      m[static_cast<size_t>(c)][static_cast<size_t>(h)] = unknown ? convertUnknownType : convertNotSupported;
    }
  }
  // The C type is the first subscript. The cell of kCSLong and kHostInteger, for example, puts
  // convertSwap4 at m[kCSLong][kHostInteger]. Should a pair be listed twice, the later entry wins
  // without a word, so a changed routine belongs in the existing cell and not in an added one.
  for (const ConvCell& cell : kParamCells) m[static_cast<size_t>(cell.c)][static_cast<size_t>(cell.host)] = cell.routine;
  // By now each element is a callable routine, so convertParameterValue and paramConvRoutine need
  // no null check.
  return m;
}

// The same method as buildParamMatrix with the subscripts exchanged: the host type comes first,
// because it is the source on a fetch. Mixing the two orders up would compile, as both subscripts
// are plain integers, and would pick a wrong routine.
constexpr FetchMatrix buildFetchMatrix() {
  // Value-initialised for the same reason as in buildParamMatrix: constant evaluation may not
  // leave elements unset.
  FetchMatrix m{};
  for (int32_t h = 0; h < kConvHostIndexCount; ++h) {
    for (int32_t c = 0; c < kConvCIndexCount; ++c) {
      // Host type 100 is not counted as unknown here, unlike for parameters, since it can be
      // fetched as narrow text, wide text or binary. Asking for it as another known C type, such
      // as SQL_C_BIT, gives 30009 and not 30039.
      bool unknown = c == kCUnknown || h == kHostUnknown;
      m[static_cast<size_t>(h)][static_cast<size_t>(c)] = unknown ? convertUnknownType : convertNotSupported;
    }
  }
  // Replaces the refusal for each listed pair. A host type added to the index range without cells
  // here is refused with 30009 for the known C types.
  for (const ConvCell& cell : kFetchCells) m[static_cast<size_t>(cell.host)][static_cast<size_t>(cell.c)] = cell.routine;
  return m;
}

// Indexed [C type][host type]. Being a compile-time constant, it is ready before any dynamic
// initialiser runs and is only read afterwards, so threads can share it.
constexpr ParamMatrix paramConvMatrix = buildParamMatrix();
// Indexed [host type][C type], the reverse of paramConvMatrix.
constexpr FetchMatrix fetchConvMatrix = buildFetchMatrix();

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------

const CONV_OPTIONS& options(const CONV_CONTEXT* context) { return convOptions(context); }

// Pre step of index 0 on either side. It posts the message but leaves source and length alone.
// Since the matrix cell for an unknown type posts 30039 as well, one value can put the message on
// the list more than once.
uint32_t conversionStepUnknownType(CONV_CONTEXT* context, const void**, uint64_t*, DESCRIPTOR_RECORD*) {
  // The matrix cell posts the same message; the entry points go on.
  convRaise(context, 30039);
  // A non-zero answer would end convertFetchedValue at once. With 0 the call reaches the matrix
  // cell, convertUnknownType, whose 30039 becomes the result of the conversion.
  return 0;
}
// A post step answers nothing, so it can add a message but not change the result. That result is
// already non-zero here, because the matrix cell of an unknown type refused the value.
void conversionPostStepUnknownType(CONV_CONTEXT* context, void*, uint64_t, DESCRIPTOR_RECORD*, uint64_t*) {
  convRaise(context, 30039);
}
// Stands in for types that need no preparation, so the entry points call a step for every index
// without testing for null. Source and length pass through unchanged.
uint32_t conversionStepNone(CONV_CONTEXT*, const void**, uint64_t*, DESCRIPTOR_RECORD*) { return 0; }
// The post step of types for which the length set by the routine is already right, for instance
// host CHAR on the way in or SQL_C_BINARY on a fetch.
void conversionPostStepNone(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD*, uint64_t*) {}

// A length the application gave that is negative but not SQL_NTS cannot
// describe data; it converts nothing.
uint64_t sanitizeLength(uint64_t length) { return static_cast<int64_t>(length) < 0 ? 0 : length; }

// Turns the application's length into a plain byte count before a routine sees it. A terminated
// string is measured and its NUL is never counted. With an explicit length a final NUL is part of
// the data: "abc" given with length 4 becomes length 3 under the debug option; otherwise the
// length stays 4 and the application record is marked.
uint32_t paramPreChar(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  const char* text = static_cast<const char*>(*source);
  // This test has to come first: SQL_NTS is negative, and sanitizeLength below would make an empty
  // value of it. A null pointer with SQL_NTS counts as empty text.
  if (isNts(*length)) {
    *length = text ? std::strlen(text) : 0;
    // A measured string cannot end in a NUL, so the check for a trailing one is skipped.
    return 0;
  }
  *length = sanitizeLength(*length);
  // The test for 0 guards the subscript, which would otherwise wrap round to a position before the
  // text; it also keeps a null pointer with length 0 from being read.
  if (*length != 0 && text[*length - 1] == 0) {
    // The option shortens the value by exactly one NUL, however many stand at the end. Without it
    // the decision is left to the routine, which gets the same application record;
    // convertParameterValue clears the mark before each value. Without a record nothing is noted.
    if (options(context).debug & kDebugDropTrailingNul)
      --*length;
    else if (record)
      record->trailingNul = 1;
  }
  // No parameter pre step answers anything but 0, which is why convertParameterValue does not look
  // at the answer.
  return 0;
}

// The UTF-16 counterpart of paramPreChar. Lengths stay in bytes throughout: a terminated string of
// three units gives 6, and a trailing NUL that is dropped takes 2 bytes off.
uint32_t paramPreWChar(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  const uint8_t* text = static_cast<const uint8_t*>(*source);
  // As in paramPreChar, the marker must be recognised before negative lengths are turned into 0.
  if (isNts(*length)) {
    // Counts bytes, not units, because the result goes out as a byte length.
    uint64_t n = 0;
    // A null pointer with SQL_NTS becomes an empty value. The units are loaded byte-wise, since
    // nothing promises that the application's buffer starts at an even address.
    if (text) {
      while (loadUnaligned<char16_t>(text + n) != 0) n += 2;
    }
    *length = n;
    // The terminator was left out of the count, so there is no trailing NUL to look for.
    return 0;
  }
  *length = sanitizeLength(*length);
  // At least one whole unit is needed to look at the last two bytes. With a length of 0 or 1 the
  // offset would fall before the start of the text.
  if (*length > 1 && loadUnaligned<char16_t>(text + *length - 2) == 0) {
    // The same choice as for narrow text: drop one NUL unit, or note it in the application record
    // for the routine.
    if (options(context).debug & kDebugDropTrailingNul)
      *length -= 2;
    else if (record)
      record->trailingNul = 1;
  }
  // 0 as in paramPreChar; whatever is wrong with the text is for the conversion routine to report.
  return 0;
}

// Skips the bytes of the field already delivered; nothing is left of a
// value delivered whole. A flag that no longer goes with the count 9999 is
// left over from an earlier row and is dropped.
void skipConsumed(const void** source, uint64_t* length, uint64_t available, DESCRIPTOR_RECORD* record) {
  // Both the flag and the count must say so. The source pointer stays where it is, as the routine
  // gets a length of 0.
  if (isDeliveredWhole(record)) {
    *length = 0;
    // Returns before the flag is cleared, so a further call for the same field again finds nothing
    // left.
    return;
  }
  // If a leftover flag stayed set, a long field read in pieces would look delivered as soon as its
  // count came to 9999, and the rest of the text would be lost.
  record->deliveredWhole = 0;
  // Counts bytes of data after any length prefix, so callers move the source past the prefix
  // before they come here. The count is only read at this point and not advanced.
  uint32_t consumed = record->bytesReturned;
  // Limited to what is there, because the subtraction below is unsigned and would wrap round to a
  // huge length. With 10 bytes available and 4 delivered, the source moves on by 4 and 6 remain;
  // with 12 delivered, it moves by 10 and 0 remain.
  uint64_t skip = consumed < available ? consumed : available;
  *source = static_cast<const uint8_t*>(*source) + skip;
  *length = available - skip;
}

// Pre step of fixed CHAR fields, the one host type whose trailing blanks can be trimmed here.
// Varying fields carry their true length and keep their blanks.
uint32_t fetchPreChar(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  // Any one of the three is enough: the column's flag, the debug bit or the context's setting. The
  // context may be null; options() then gives the defaults.
  bool trim = (record->flags & kFlagTrimTrailingBlanks) || (options(context).debug & kDebugTrimChar) ||
              (context && context->trimTrailingBlanks);
  // Starts from the full field length; without trimming the padding blanks are delivered as data.
  uint64_t available = *length;
  // Which byte is a blank depends on the CCSID, so the record's own CCSID decides. A CHAR(10)
  // holding ABC and seven blanks has 3 bytes available after this.
  if (trim) available = trimTrailingBlanks(static_cast<const uint8_t*>(*source), available, hostBlankFor(record->ccsid));
  // Trimming has to come before the skip. The delivered count is measured against the trimmed
  // length; if the skip came first, the blanks would still count as undelivered data once the text
  // itself was gone.
  skipConsumed(source, length, available, record);
  // Trimming cannot fail; a field made up of blanks is simply delivered as an empty value.
  return 0;
}

// For GRAPHIC and BINARY fields, which have no length prefix and are not trimmed. The whole field
// is data, less what earlier calls delivered.
uint32_t fetchPreFixed(CONV_CONTEXT*, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  // The length goes in twice: as the place of the result and, by value, as the bytes available, so
  // that overwriting the one does not disturb the other.
  skipConsumed(source, length, *length, record);
  return 0;
}

// Varying-length fields: a 2-byte big-endian length in bytes (or, for the
// graphic ones, in characters), clamped to the bytes present.
uint32_t fetchPreVarying(const void** source, uint64_t* length, DESCRIPTOR_RECORD* record, uint64_t unit) {
  // The unit turns the prefix into bytes. For VARGRAPHIC a prefix of 5 stands for 10 bytes, for
  // VARCHAR it stands for 5. The product is computed in 64 bits, so 65535 characters give 131070
  // bytes without overflow.
  uint64_t prefix = readBE16(*source) * unit;
  // A prefix that claims too much is cut down in silence: 20 claimed with 12 present gives 12. The
  // LOB step refuses such a field instead.
  uint64_t available = prefix < *length ? prefix : *length;
  *source = static_cast<const uint8_t*>(*source) + 2;
  // The source has already moved over the 2 prefix bytes, which the delivered count does not
  // include. Skipping first would, from the second piece on, leave the text 2 bytes out of place.
  skipConsumed(source, length, available, record);
  return 0;
}
// The prefix counts bytes. Besides VARCHAR and LONG VARCHAR this serves DATALINK, ROWID, VARBINARY
// and host type 100, which is therefore read with a byte count despite the word graphic in its
// constant.
uint32_t fetchPreVarchar(CONV_CONTEXT*, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  return fetchPreVarying(source, length, record, 1);
}
// The prefix counts double-byte characters, so it is doubled to give bytes.
uint32_t fetchPreVargraphic(CONV_CONTEXT*, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  return fetchPreVarying(source, length, record, 2);
}

// LOB fields: a 4-byte big-endian length (bytes, or characters for
// DBCLOB) that is the only length the value has; one that claims more than
// the bytes present is broken host data.
uint32_t fetchPreLobAny(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record,
                        uint64_t unit) {
  // Widened before the multiplication: a DBCLOB prefix of 0x80000000 characters would become 0
  // bytes if doubled in 32 bits, and the check below would let it through.
  uint64_t prefix = static_cast<uint64_t>(readBE32(*source)) * unit;
  // Checked before the source is moved, and compared in bytes. A prefix equal to the length
  // passes.
  if (prefix > *length) {
    *length = 0;
    // The non-zero answer makes convertFetchedValue return at once, so neither the routine nor the
    // post step runs and the application's buffer stays as it was.
    return convRaise(context, kMsgHostDataError);
  }
  *source = static_cast<const uint8_t*>(*source) + 4;
  // The prefix itself, now known to fit, is what is available; any bytes of the field beyond it
  // are not data.
  skipConsumed(source, length, prefix, record);
  return 0;
}
// The prefix counts bytes: BLOB, CLOB and XML, and their locator types, share this step.
uint32_t fetchPreLob(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  return fetchPreLobAny(context, source, length, record, 1);
}
// The prefix counts double-byte characters, for DBCLOB and its locator type.
uint32_t fetchPreDbclob(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  return fetchPreLobAny(context, source, length, record, 2);
}

// For numbers, dates and times, which are converted in one call. Source and length stay untouched,
// so the width check that follows still sees the whole field. The mark is set before the
// conversion, so the field counts as delivered even if the routine then refuses the value. Whether
// the value was delivered before is not asked here; that is for the caller to test with
// isDeliveredWhole.
uint32_t fetchPreMarkConsumed(CONV_CONTEXT*, const void**, uint64_t*, DESCRIPTOR_RECORD* record) {
  markDeliveredWhole(record);
  return 0;
}

// Runs after the routine and before the translation. The comparison is unsigned, so SQL_NO_TOTAL
// too counts as greater than the buffer. A capped length still reads as a cut in
// convertFetchedValue, since targetLength is more than the room left beside the terminator.
void fetchPostChar(CONV_CONTEXT* context, void*, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  if ((options(context).debug & kDebugClampReturnedLength) && *returned > targetLength) *returned = targetLength;
}

// Sets the returned length to the C type's size, so the routines for fixed-size types need not.
// The post step runs before the result code is looked at, so the length is set for a refused value
// too. The sizes given in buildSteps must agree with those of cTypeOctetSize.
template <uint64_t Size>
void fetchPostFixedLength(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD*, uint64_t* returned) {
  *returned = Size;
}

// Binary numbers are read and written at their own width: a host field
// described shorter than its type is broken host data and converts
// nothing. (FLOAT is a REAL of 4 bytes or a DOUBLE of 8.)
uint32_t checkHostFieldWidth(CONV_CONTEXT* context, int32_t hostIndex, uint64_t fieldLength) {
  // Used in both directions: a parameter passes the length of the target field, a fetch the length
  // of the source. It runs before the routine, which would otherwise read or write past a short
  // field.
  switch (hostIndex) {
    case kHostSmallint:
    case kHostScaledSmallint:
      // The scale does not change the storage, so scaled and plain SMALLINT need the same 2 bytes.
      // A field longer than its type passes.
      return requireFieldLength(context, fieldLength, 2);
    case kHostInteger:
    case kHostScaledInteger:
      // INTEGER, scaled or not, takes 4 bytes.
      return requireFieldLength(context, fieldLength, 4);
    case kHostBigint:
      // BIGINT takes 8 bytes and has no scaled form among the indexes.
      return requireFieldLength(context, fieldLength, 8);
    case kHostFloat:
      // Exactly 4 passes as a REAL. Any other length is held to the 8 bytes of a DOUBLE, so 6 is
      // refused although it would hold a REAL.
      return fieldLength == 4 ? 0 : requireFieldLength(context, fieldLength, 8);
    default:
      // Text, decimal, date and LOB fields are not checked here; their length depends on the
      // column and not on the type alone.
      return 0;
  }
}

// A routine may report the full length of a value that it had to cut, while a host length prefix
// must count only bytes really in the field. 50 reported for a field of 20 counts as 20.
uint64_t written(uint64_t returned, uint64_t targetLength) { return returned < targetLength ? returned : targetLength; }

// Writes the 2-byte big-endian prefix into the first bytes of the target, so the routines for
// these types must put their data behind it. The step also runs when the conversion failed, and it
// reads the returned length then too; callers should pass in an initialised one.
void paramPostVarchar(CONV_CONTEXT*, void* target, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  uint64_t n = written(*returned, targetLength);
  // Capped at the largest number 2 bytes can hold. A bare cast would turn 65536 into 0 and make
  // the value look empty.
  writeBE16(target, static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n));
}
// As paramPostVarchar, but the prefix counts characters: the returned length stays in bytes.
void paramPostVargraphic(CONV_CONTEXT*, void* target, uint64_t targetLength, DESCRIPTOR_RECORD*,
                         uint64_t* returned) {
  // Limited to the field first and halved afterwards, so 20 bytes give a prefix of 10; an odd byte
  // at the end is not counted.
  uint64_t n = written(*returned, targetLength) / 2;
  writeBE16(target, static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n));
}
// LOB fields have a 4-byte prefix. The returned length is raised by those 4 bytes to cover prefix
// and data, which the 2-byte steps do not do: 100 bytes of data give a prefix of 100 and a
// returned length of 104.
void paramPostLob(CONV_CONTEXT*, void* target, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  uint64_t n = written(*returned, targetLength);
  // Written before the 4 is added below, since the prefix must not count itself.
  writeBE32(target, static_cast<uint32_t>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n));
  *returned += 4;
}
// The prefix counts characters and the returned length bytes: 100 bytes of data give a prefix of
// 50 and a returned length of 104.
void paramPostDbclob(CONV_CONTEXT*, void* target, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  uint64_t n = written(*returned, targetLength) / 2;
  // The cap keeps a larger count from wrapping when it is cast to 32 bits.
  writeBE32(target, static_cast<uint32_t>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n));
  *returned += 4;
}
// Binary numbers fill their host field whatever the C type was, so the length follows from the
// type alone. FLOAT cannot use this, as it has two widths.
template <uint64_t Size>
void paramPostFixedLength(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD*, uint64_t* returned) {
  *returned = Size;
}
// Packed decimal holds two digits in a byte and a sign in the last half byte. A precision of 5
// takes 3 bytes, and so does 4, where one half byte stays unused; 31 takes 16. The host record is
// read without a null check, so DECIMAL needs one.
void paramPostPackedLength(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD* record, uint64_t* returned) {
  // A negative precision counts as 0; cast directly it would become a huge unsigned number.
  uint64_t precision = record->precision < 0 ? 0 : static_cast<uint64_t>(record->precision);
  *returned = precision / 2 + 1;
}
// Zoned decimal takes one byte per digit, with the sign inside a digit's byte, so the length
// equals the precision: 7 digits, 7 bytes. A negative precision gives 0.
void paramPostZonedLength(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD* record, uint64_t* returned) {
  *returned = record->precision < 0 ? 0 : static_cast<uint64_t>(record->precision);
}
// The field length itself tells REAL from DOUBLE, 4 bytes or 8, so it is also the length of the
// result.
void paramPostFloatLength(CONV_CONTEXT*, void*, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  *returned = targetLength;
}

// Pre steps depend on the type of the source and post steps on that of the target. So the two
// directions index their tables the opposite way round, and a step looked up with the wrong kind
// of index would still compile.
struct StepTables {
  // By C type: measures the application's data.
  std::array<CONV_PRE_STEP, kConvCIndexCount> paramPre;
  // By host type: writes the length prefix or sets the length of the host field.
  std::array<CONV_POST_STEP, kConvHostIndexCount> paramPost;
  // By host type: reads the prefix, trims, and skips what was already delivered.
  std::array<CONV_PRE_STEP, kConvHostIndexCount> fetchPre;
  // By C type: sets or caps the length reported to the application.
  std::array<CONV_POST_STEP, kConvCIndexCount> fetchPost;
};

// Sets each slot to a step that does nothing and then replaces the slots that need one. A type
// added to the index range therefore gets the empty steps until it is entered here; a varying type
// that was forgotten would have its length prefix read as data.
constexpr StepTables buildSteps() {
  // Value-initialised because the object is built during constant evaluation; the loops below
  // leave no slot null.
  StepTables t{};
  for (auto& s : t.paramPre) s = conversionStepNone;
  for (auto& s : t.fetchPre) s = conversionStepNone;
  for (auto& s : t.paramPost) s = conversionPostStepNone;
  for (auto& s : t.fetchPost) s = conversionPostStepNone;
  // Index 0 is what cTypeIndex and hostTypeIndex give for a code they do not know, so such values
  // arrive here instead of at an invalid subscript.
  t.paramPre[kCUnknown] = conversionStepUnknownType;
  t.fetchPre[kHostUnknown] = conversionStepUnknownType;
  t.paramPost[kHostUnknown] = conversionPostStepUnknownType;
  t.fetchPost[kCUnknown] = conversionPostStepUnknownType;

  // Only the two character types can come with SQL_NTS or a trailing NUL. For the other C types
  // the length is passed on as the application gave it, as for SQL_C_BINARY.
  t.paramPre[kCChar] = paramPreChar;
  t.paramPre[kCWChar] = paramPreWChar;

  // CHAR alone gets the trimming step; the other fixed-length types use fetchPreFixed further
  // down.
  t.fetchPre[kHostChar] = fetchPreChar;
  // These have a prefix that counts bytes. The two varying graphic types are set apart below
  // because theirs counts characters.
  for (int32_t h : {kHostVarchar, kHostLongVarchar, kHostDatalink, kHostRowid, kHostVarbinary, kHostUtf16Vargraphic})
    t.fetchPre[static_cast<size_t>(h)] = fetchPreVarchar;
  // Choosing fetchPreVarchar here would deliver only the first half of the text, as the prefix
  // would not be doubled.
  t.fetchPre[kHostVargraphic] = fetchPreVargraphic;
  t.fetchPre[kHostLongVargraphic] = fetchPreVargraphic;
  // The locator types share the step of the LOB they stand for, so a value of theirs has the same
  // 4-byte prefix in front.
  for (int32_t h : {kHostBlob, kHostBlobLocator, kHostClob, kHostClobLocator, kHostXml, kHostXmlLocator})
    t.fetchPre[static_cast<size_t>(h)] = fetchPreLob;
  // Kept out of the loop above because the DBCLOB prefix counts characters.
  t.fetchPre[kHostDbclob] = fetchPreDbclob;
  t.fetchPre[kHostDbclobLocator] = fetchPreDbclob;
  // No prefix to read, but still deliverable in pieces, so the skip of delivered bytes is needed.
  t.fetchPre[kHostGraphic] = fetchPreFixed;
  t.fetchPre[kHostBinary] = fetchPreFixed;
  // Types converted in one call. A step that skipped bytes would be wrong for them, since a part
  // of a binary or packed number has no meaning by itself.
  for (int32_t h : {kHostSmallint, kHostScaledSmallint, kHostInteger, kHostScaledInteger, kHostBigint, kHostDecimal,
                    kHostNumeric, kHostFloat, kHostDate, kHostTime, kHostTimestamp, kHostDecfloat})
    t.fetchPre[static_cast<size_t>(h)] = fetchPreMarkConsumed;

  // Narrow and wide text share the step because lengths and buffer sizes are both in bytes.
  t.fetchPost[kCChar] = fetchPostChar;
  t.fetchPost[kCWChar] = fetchPostChar;
  // One byte for SQL_C_BIT and the three tiny integers. SQL_C_BINARY has no entry among these, so
  // the length its routine reports stands.
  for (int32_t c : {kCBit, kCSTinyInt, kCUTinyInt, kCTinyInt}) t.fetchPost[static_cast<size_t>(c)] = fetchPostFixedLength<1>;
  // The size of SQL_NUMERIC_STRUCT: precision, scale and sign take one byte each and the value
  // takes 16.
  t.fetchPost[kCNumeric] = fetchPostFixedLength<19>;
  // The signed, unsigned and unspecified forms of a C integer have an index each but the same
  // size.
  for (int32_t c : {kCSShort, kCUShort, kCShort}) t.fetchPost[static_cast<size_t>(c)] = fetchPostFixedLength<2>;
  // SQL_C_LONG is a 32-bit integer in ODBC even where the C type long has 64 bits.
  for (int32_t c : {kCSLong, kCULong, kCLong, kCFloat}) t.fetchPost[static_cast<size_t>(c)] = fetchPostFixedLength<4>;
  for (int32_t c : {kCSBigInt, kCUBigInt, kCDouble}) t.fetchPost[static_cast<size_t>(c)] = fetchPostFixedLength<8>;
  // The ODBC date and time structures are three 16-bit members each.
  t.fetchPost[kCDate] = fetchPostFixedLength<6>;
  t.fetchPost[kCTime] = fetchPostFixedLength<6>;
  // Six 16-bit members and a 32-bit fraction: 12 + 4 = 16.
  t.fetchPost[kCTimestamp] = fetchPostFixedLength<16>;

  // The types read with fetchPreVarchar get the matching prefix on the way in. Type 100 is missing
  // from this list because it cannot be a parameter.
  for (int32_t h : {kHostVarchar, kHostLongVarchar, kHostDatalink, kHostRowid, kHostVarbinary})
    t.paramPost[static_cast<size_t>(h)] = paramPostVarchar;
  // Mirrors fetchPreVargraphic: a count in characters.
  t.paramPost[kHostVargraphic] = paramPostVargraphic;
  t.paramPost[kHostLongVargraphic] = paramPostVargraphic;
  // Mirrors fetchPreLob. The list has to stay the same as the one for fetchPre, or a field would
  // be written and read with different prefixes.
  for (int32_t h : {kHostBlob, kHostBlobLocator, kHostClob, kHostClobLocator, kHostXml, kHostXmlLocator})
    t.paramPost[static_cast<size_t>(h)] = paramPostLob;
  // Mirrors fetchPreDbclob.
  t.paramPost[kHostDbclob] = paramPostDbclob;
  t.paramPost[kHostDbclobLocator] = paramPostDbclob;
  // The widths here are the ones checkHostFieldWidth demands before the routine runs. CHAR,
  // GRAPHIC, BINARY, DATE, TIME, TIMESTAMP and DECFLOAT keep the empty step, so for them the
  // routine's own length counts.
  t.paramPost[kHostSmallint] = paramPostFixedLength<2>;
  t.paramPost[kHostScaledSmallint] = paramPostFixedLength<2>;
  t.paramPost[kHostInteger] = paramPostFixedLength<4>;
  t.paramPost[kHostScaledInteger] = paramPostFixedLength<4>;
  t.paramPost[kHostBigint] = paramPostFixedLength<8>;
  // The length of decimals follows from the precision in the host record and not from the index.
  t.paramPost[kHostDecimal] = paramPostPackedLength;
  t.paramPost[kHostNumeric] = paramPostZonedLength;
  // Takes its length from the field, as an index alone does not tell 4 bytes from 8.
  t.paramPost[kHostFloat] = paramPostFloatLength;
  // Goes with the 30039 cells of the parameter matrix for this type. The fetch side treats the
  // same index as a real type.
  t.paramPost[kHostUtf16Vargraphic] = conversionPostStepUnknownType;
  // The finished tables have a callable step in every slot, which the accessors and entry points
  // rely on.
  return t;
}

// Evaluated at compile time and read-only, like the two matrices.
constexpr StepTables kSteps = buildSteps();

// ---------------------------------------------------------------------------
// The translation library (the ODBC translation interface)
// ---------------------------------------------------------------------------

SDWORD toSdword(uint64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SDWORD>(v); }

// The bytes of a cut character result: the routine ended what it wrote
// with a terminator at most `room` bytes in (a conversion cut on a
// character boundary may write less than the room it had).
uint64_t textBeforeTerminator(const void* target, uint64_t room, uint64_t width) {
  // Read as bytes, so a wide result may begin at any address.
  const uint8_t* t = static_cast<const uint8_t*>(target);
  // The limit works out as i <= room, so the unit that starts exactly at room is looked at too; a
  // cut that used all its space has its terminator there. With a buffer of 10 bytes and wide text
  // the room is 8, and the units at 0, 2, 4, 6 and 8 are tested.
  for (uint64_t i = 0; i + width <= room + width; i += width) {
    // For wide text both bytes of a unit must be 0. One zero byte is normal there, as in the
    // letter A stored as 41 00.
    if (t[i] == 0 && (width == 1 || t[i + 1] == 0)) return i;
  }
  // No terminator was found: all of the room is taken as text.
  return room;
}

// Receives the library's error text. The buffer is one byte larger than the 255 announced to the
// library, which leaves a place for the NUL that terminated() adds.
struct TranslateMessage {
  // Starts as zeros, so a library that fails without writing a message gives an empty text.
  UCHAR text[256] = {};
  // Set by the library and not relied upon: terminated() limits it before use.
  SWORD length = 0;
  // Ends the text in place and returns a pointer into this object, so the result may be used only
  // while the message exists.
  const char* terminated() {
    // The library may report a negative length, or the full length of a message that it had to
    // cut. Limited to 0 to 255, the value is a valid subscript of text.
    size_t n = length < 0 ? 0 : (length > 255 ? 255 : static_cast<size_t>(length));
    text[n] = 0;
    return reinterpret_cast<const char*>(text);
  }
};


}  // namespace

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

void markDeliveredWhole(DESCRIPTOR_RECORD* hostRecord) {
  // Replaces any count of bytes delivered so far. Flag and count belong together: isDeliveredWhole
  // believes neither of them alone.
  hostRecord->bytesReturned = kDeliveredWhole;
  // Tells this 9999 from a count that happened to reach 9999 through pieces.
  hostRecord->deliveredWhole = 1;
}
// Asks for both marks, so a flag that outlived a changed count does not make a new value look
// delivered.
bool isDeliveredWhole(const DESCRIPTOR_RECORD* hostRecord) {
  return hostRecord->deliveredWhole && hostRecord->bytesReturned == kDeliveredWhole;
}
// To be called for each column when a new row arrives. With the old count still in place,
// skipConsumed would pass over the first bytes of the new value or find nothing left of it.
// sourceShifted is cleared as well, so that it starts anew along with the count.
void resetDelivered(DESCRIPTOR_RECORD* hostRecord) {
  hostRecord->bytesReturned = 0;
  hostRecord->deliveredWhole = 0;
  hostRecord->sourceShifted = 0;
}

// Lets routines run without a context. The defaults are a static object because a reference is
// returned; a reference to the context's own options is good only as long as the context lives.
const CONV_OPTIONS& convOptions(const CONV_CONTEXT* context) {
  static const CONV_OPTIONS kDefaults{};
  return context ? context->options : kDefaults;
}

// Application to host. The order is: translate, find the indexes, measure the source, check the
// field's width, convert, then write the prefix or length. Answers 0 or the number of the error.
// hostRecord is needed when a translation library is set and for DECIMAL and NUMERIC;
// applicationRecord may be null as far as this function itself is concerned.
uint32_t convertParameterValue(CONV_CONTEXT* context, int32_t cType, int32_t hostType, const void* source,
                               void* target, uint64_t sourceLength, uint64_t targetLength,
                               DESCRIPTOR_RECORD* applicationRecord, DESCRIPTOR_RECORD* hostRecord,
                               uint64_t* returnedLength) {
  // Declared outside the block because source points into this buffer until the routine has run;
  // the memory goes when the function returns.
  std::unique_ptr<uint8_t[]> translated;
  // Found through the context, so a value converted without one is not translated. Inside the
  // block below the context is thus known not to be null.
  TranslationLibrary* library = context ? context->translation.get() : nullptr;
  // Translation comes first, on the application's own bytes, so the pre step and the routine see
  // the translated text.
  if (library) {
    // As large as the target field. With a field of 0 bytes one byte is still allocated, so that
    // the pointer stays usable. nothrow turns a lack of memory into a message instead of an
    // exception.
    translated.reset(new (std::nothrow) uint8_t[targetLength ? targetLength : 1]);
    // Leaves before the post step, so no length prefix is written and returnedLength is unchanged.
    if (!translated) return convRaise(context, 30027);
    TranslateFn translate = library->driverToDataSource();
    // Set to 0 in advance, for a library that fails without reporting a length.
    SDWORD outLength = 0;
    TranslateMessage message;
    // The translation interface takes pointers without const, hence the cast. SQL_NTS is handed on
    // as it is, so the library finds the end of the text itself; other lengths are limited to what
    // a signed 32-bit number holds.
    BOOL ok = translate(context->translateOption, hostRecord->type, const_cast<void*>(source),
                        isNts(sourceLength) ? SQL_NTS : toSdword(sanitizeLength(sourceLength)), translated.get(),
                        toSdword(targetLength), &outLength, message.text, 255, &message.length);
    // A negative length from the library counts as nothing translated.
    uint64_t length = outLength < 0 ? 0 : static_cast<uint64_t>(outLength);
    *returnedLength = length;
    // A failed translation ends the conversion: neither the routine nor the post step runs, and
    // the target field is not written.
    if (!ok) {
      // Both the column number and the library's own words go into the message.
      convRaise(context, 30200, context->position.column, message.terminated());
      // The library wanted more room than it was given. 30016 is then posted after 30200 and is
      // the number answered, so the caller gets the truncation.
      if (length > targetLength) return convRaise(context, 30016);
      // Returned as a bare number because the message was posted just above; raising it again
      // would list it twice.
      return 30200;
    }
    // The data now lies in the buffer, which holds targetLength bytes.
    source = translated.get();
    // The length reported may be that of the whole translated text. 30 reported for a field of 20
    // means 20 usable bytes. From here on the length is an explicit one, even if the application
    // gave SQL_NTS.
    sourceLength = length < targetLength ? length : targetLength;
  }
  // Both maps answer index 0 for unknown codes, so the table accesses below need no range check.
  int32_t c = cTypeIndex(cType);
  // The record is needed besides the code: a scale other than 0 turns SMALLINT and INTEGER into
  // their scaled indexes, which have routines of their own.
  int32_t h = hostTypeIndex(hostType, hostRecord);
  // The record serves one value after another. Without this reset the mark of an earlier value
  // with a trailing NUL would still be there for this one. It has to come before the pre step,
  // which sets the mark.
  if (applicationRecord) applicationRecord->trailingNul = 0;
  // Takes the addresses of source and sourceLength, so the routine below works with the adjusted
  // values.
  kSteps.paramPre[static_cast<size_t>(c)](context, &source, &sourceLength, applicationRecord);
  // For a parameter the host field is the target, so it is the target's length that must suffice.
  uint32_t rc = checkHostFieldWidth(context, h, targetLength);
  // The routine is passed over when the field is too short, and the error of the check becomes the
  // answer.
  if (rc == 0)
    rc = paramConvMatrix[static_cast<size_t>(c)][static_cast<size_t>(h)](
        context, source, target, sourceLength, targetLength, applicationRecord, hostRecord, returnedLength);
  // Called whether or not the conversion succeeded. For varying types it writes the prefix from
  // returnedLength in either case, so callers must go by the answer and not by the state of the
  // field.
  kSteps.paramPost[static_cast<size_t>(h)](context, target, targetLength, hostRecord, returnedLength);
  // The post step cannot change the result, as it returns nothing.
  return rc;
}

// Host to application. The order is: limit DECFLOAT text, read the prefix and skip what was
// delivered, check the width, convert, settle the length, then translate in place. hostRecord must
// not be null, since the pre steps read and update it; applicationRecord is checked before it is
// used here. Answers 0 also when only warnings were posted.
uint32_t convertFetchedValue(CONV_CONTEXT* context, int32_t hostType, int32_t cType, const void* source,
                             void* target, uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord,
                             DESCRIPTOR_RECORD* applicationRecord, uint64_t* returnedLength) {
  // The scale in the record decides between the plain and the scaled integer routines, so it has
  // to be right before the fetch.
  int32_t h = hostTypeIndex(hostType, hostRecord);
  int32_t c = cTypeIndex(cType);
  // DECFLOAT described as VARCHAR (1) or DOUBLE (3): its text is fetched
  // with the length of its longest text form.
  if (h == kHostDecfloat && (c == kCChar || c == kCWChar)) {
    // Values other than 1 and 3 leave wanted at 0, and the application's buffer length then counts
    // as it stands.
    uint16_t map = options(context).mapDecimalFloatDescribe;
    uint64_t wanted = 0;
    if (map == 1) {
      // The field length tells the two DECFLOAT formats apart: 8 bytes hold 16 digits, 16 bytes
      // hold 34. With any other length nothing is limited and no precision is set.
      if (hostRecord->hostLength == 8) {
        // Enough for a sign, 16 digits, a decimal point, E, the exponent's sign, three exponent
        // digits and the NUL: 1 + 16 + 1 + 1 + 1 + 3 + 1 = 24.
        wanted = 24;
        if (applicationRecord) applicationRecord->precision = 16;
      } else if (hostRecord->hostLength == 16) {
        wanted = 43;
        if (applicationRecord) applicationRecord->precision = 34;
      }
    } else if (map == 3) {
      // One limit for both DECFLOAT sizes; the precision in the application record is left as it
      // is.
      wanted = 16;
    }
    // 0 means that no limit applies, so it must not be taken for a buffer of no bytes.
    if (wanted) {
      // The limits above are in characters and targetLength is in bytes; 43 characters of wide
      // text take 86 bytes.
      if (c == kCWChar) wanted *= 2;
      // Lowers the length and never raises it, since the application's buffer is no larger than it
      // said. The routine, the post step and the translation all use the lowered value from here
      // on.
      if (wanted < targetLength) targetLength = wanted;
    }
  }
  // May move source past a prefix and past delivered bytes, and shortens sourceLength to match.
  // For types converted in one call it also marks the record as delivered.
  uint32_t rc = kSteps.fetchPre[static_cast<size_t>(h)](context, &source, &sourceLength, hostRecord);
  // Reached with an error for a LOB prefix that claims too much. Returning here leaves target and
  // returnedLength untouched.
  if (rc) return rc;
  // On a fetch the host field is the source. For the types checked the pre step does not alter the
  // length, so this is still the width of the whole field.
  rc = checkHostFieldWidth(context, h, sourceLength);
  // Nothing is written to the target when the field is shorter than its type.
  if (rc == 0)
    rc = fetchConvMatrix[static_cast<size_t>(h)][static_cast<size_t>(c)](context, source, target, sourceLength,
                                                                           targetLength, hostRecord, applicationRecord,
                                                                           returnedLength);
  // Comes before the test of rc, so fixed-size C types report their size even for a refused value.
  kSteps.fetchPost[static_cast<size_t>(c)](context, target, targetLength, applicationRecord, returnedLength);
  // A value that failed is not handed to the translation library.
  if (rc) return rc;
  // The library sees the finished result, after the conversion to the C type; for a parameter it
  // is the other way round.
  TranslationLibrary* library = context ? context->translation.get() : nullptr;
  // SQL_NO_TOTAL is negative and has to be compared as signed. It says that the length is not
  // known, so there is no count of bytes to give to the library, and the value stays untranslated.
  if (library && static_cast<int64_t>(*returnedLength) != SQL_NO_TOTAL) {
    // The library sees the bytes that are in the buffer, without the
    // terminator of character data.
    uint64_t width = cTypeCharWidth(cType);
    // What the buffer can hold beside the terminator: 8 of 10 bytes for wide text, 9 of 10 for
    // narrow. Other C types have width 0 and may use the whole buffer.
    uint64_t room = targetLength >= width ? targetLength - width : 0;
    // The returned length is that of the whole value, so one greater than the room means that the
    // buffer holds only the beginning.
    bool cut = *returnedLength > room;
    // For cut text the terminator shows where the written part ends, as the routine may have
    // stopped early on a character boundary. Cut data of other types fills the buffer, and an
    // uncut value is as long as it says.
    uint64_t present = cut ? (width ? textBeforeTerminator(target, room, width) : targetLength) : *returnedLength;
    TranslateFn translate = library->dataSourceToDriver();
    SDWORD outLength = 0;
    TranslateMessage message;
    // Source and target are the same buffer, so the library has to be able to translate in place.
    // It is given the full targetLength for its output, while the input is only the bytes present.
    BOOL ok = translate(context->translateOption, hostRecord->type, target, toSdword(present), target,
                        toSdword(targetLength), &outLength, message.text, 255, &message.length);
    // A failed translation does not make the fetch fail: 30200 is posted and the function still
    // answers 0, with returnedLength as the conversion left it.
    if (!ok) {
      convRaise(context, 30200, context->position.column, message.terminated());
      // Posted only when the whole value is longer than the buffer, and as a warning, so that it
      // does not turn into a result code.
      if (*returnedLength > targetLength) convWarn(context, 30016);
    } else if (!cut) {
      // For an uncut value the library's length replaces the old one, limited to the buffer: 12
      // reported for a buffer of 10 gives 10. A cut value keeps the length of the whole text, from
      // which the application can tell how much it has not received.
      uint64_t length = outLength < 0 ? 0 : static_cast<uint64_t>(outLength);
      *returnedLength = length < targetLength ? length : targetLength;
    }
  }
  // Reached when the conversion succeeded; messages on the list may still say that the value was
  // cut or not translated.
  return 0;
}

// ---------------------------------------------------------------------------
// Index maps, defaults and predicates
// ---------------------------------------------------------------------------

int32_t cTypeIndex(int32_t cType) {
  // Maps the sparse and partly negative ODBC codes to the dense indexes of the matrices.
  // SQL_C_DEFAULT is no case here, so it has to be resolved with defaultCTypeForColumn before a
  // conversion, or the value is refused as unknown.
  switch (cType) {
    case SQL_C_CHAR:
      return kCChar;
    case SQL_C_WCHAR:
      return kCWChar;
    case SQL_C_BIT:
      return kCBit;
    case SQL_C_NUMERIC:
      return kCNumeric;
    case SQL_C_STINYINT:
      return kCSTinyInt;
    case SQL_C_UTINYINT:
      return kCUTinyInt;
    case SQL_C_TINYINT:
      // The forms without a stated sign keep an index of their own, although their cells name the
      // routines of the signed forms.
      return kCTinyInt;
    case SQL_C_SSHORT:
      return kCSShort;
    case SQL_C_USHORT:
      return kCUShort;
    case SQL_C_SHORT:
      return kCShort;
    case SQL_C_SLONG:
      return kCSLong;
    case SQL_C_ULONG:
      return kCULong;
    case SQL_C_LONG:
      return kCLong;
    case SQL_C_SBIGINT:
      return kCSBigInt;
    case SQL_C_UBIGINT:
      return kCUBigInt;
    case SQL_C_FLOAT:
      return kCFloat;
    case SQL_C_DOUBLE:
      return kCDouble;
    case SQL_C_BINARY:
      return kCBinary;
    case SQL_C_TYPE_DATE:
      return kCDate;
    case SQL_C_TYPE_TIME:
      return kCTime;
    case SQL_C_TYPE_TIMESTAMP:
      return kCTimestamp;
    default:
      // Index 0, whose cells and steps post 30039. New C types need a case here as well as cells
      // and steps, or they end up here.
      return kCUnknown;
  }
}

namespace {

// code / 4 -> host index.
constexpr int32_t kHostCodeSlots = kHostTypeXmlLocator / 4 + 1;
// Turns the list of codes into an array, so that finding the index of a host type takes one
// division and one access. Dividing by 4 puts a code and its odd neighbour into the same slot: 100
// and 101 both go to 25.
constexpr std::array<int8_t, kHostCodeSlots> buildHostIndexByCode() {
  // Slots without an entry stay 0, the index of the unknown type, so gaps between the codes need
  // no entries.
  std::array<int8_t, kHostCodeSlots> t{};
  // Local to the builder; the pairs are used up at compile time.
  struct Entry {
    // The host's type code in its even form.
    uint16_t code;
    // The matrix index; it has to fit the int8_t of the finished table.
    int32_t index;
  };
  // The scaled SMALLINT and INTEGER are missing because they have no codes of their own:
  // hostTypeIndex derives them from the scale.
  const Entry entries[] = {
      {kHostTypeChar, kHostChar},
      {kHostTypeVarchar, kHostVarchar},
      {kHostTypeLongVarchar, kHostLongVarchar},
      {kHostTypeGraphic, kHostGraphic},
      {kHostTypeVargraphic, kHostVargraphic},
      {kHostTypeLongVargraphic, kHostLongVargraphic},
      {kHostTypeSmallint, kHostSmallint},
      {kHostTypeInteger, kHostInteger},
      {kHostTypeBigint, kHostBigint},
      {kHostTypeDecimal, kHostDecimal},
      {kHostTypeNumeric, kHostNumeric},
      {kHostTypeFloat, kHostFloat},
      {kHostTypeBlob, kHostBlob},
      {kHostTypeBlobLocator, kHostBlobLocator},
      {kHostTypeClob, kHostClob},
      {kHostTypeClobLocator, kHostClobLocator},
      {kHostTypeDbclob, kHostDbclob},
      {kHostTypeDbclobLocator, kHostDbclobLocator},
      {kHostTypeDate, kHostDate},
      {kHostTypeTime, kHostTime},
      {kHostTypeTimestamp, kHostTimestamp},
      {kHostTypeDatalink, kHostDatalink},
      {kHostTypeRowid, kHostRowid},
      {kHostTypeBinary, kHostBinary},
      {kHostTypeVarbinary, kHostVarbinary},
      {kHostTypeUtf16Vargraphic, kHostUtf16Vargraphic},
      {kHostTypeDecfloat, kHostDecfloat},
      {kHostTypeXml, kHostXml},
      {kHostTypeXmlLocator, kHostXmlLocator},
  };
  // Two codes less than 4 apart can fall into one slot, where the later entry would replace the
  // earlier without notice. A code beyond kHostTypeXmlLocator lies outside the array and stops the
  // build.
  for (const Entry& e : entries) t[e.code / 4] = static_cast<int8_t>(e.index);
  return t;
}
// Evaluated at compile time, so hostTypeIndex can be called at any moment, static initialisation
// included.
constexpr auto kHostIndexByCode = buildHostIndexByCode();

}  // namespace

// Gives the matrix index of a host type code in its even or odd form. The record may be null; the
// type is then taken as unscaled.
int32_t hostTypeIndex(int32_t hostType, const DESCRIPTOR_RECORD* hostRecord) {
  // Drops the low bits, so no separate masking of the odd form is needed.
  int32_t slot = hostType / 4;
  // Codes come from outside this function and may be anything; values beyond either end of the
  // table are unknown types.
  if (slot < 0 || slot >= kHostCodeSlots) return kHostUnknown;
  int32_t index = kHostIndexByCode[static_cast<size_t>(slot)];
  // A scaled integer needs a decimal point put in: 12345 with scale 2 stands for 123.45. The plain
  // routines, some of which only swap bytes, would lose that.
  if (hostRecord && hostRecord->scale != 0) {
    if (index == kHostSmallint) return kHostScaledSmallint;
    if (index == kHostInteger) return kHostScaledInteger;
  }
  // A scale on any other type, BIGINT included, does not change the index.
  return index;
}

// Position of an SQL type in the list, counted from 1, so that 0 is free to mean not supported:
// SQL_CHAR is 1, SQL_VARCHAR 2. The order of the list is thus part of the result, and inserting a
// type in the middle would renumber all those behind it.
uint32_t sqlTypeIndex(int32_t sqlType) {
  static constexpr int32_t kSupported[] = {SQL_CHAR,      SQL_VARCHAR,     SQL_LONGVARCHAR,   SQL_WCHAR,
                                           SQL_WVARCHAR,  SQL_WLONGVARCHAR, SQL_DECIMAL,      SQL_NUMERIC,
                                           SQL_BIT,       SQL_TINYINT,     SQL_SMALLINT,      SQL_INTEGER,
                                           SQL_BIGINT,    SQL_REAL,        SQL_FLOAT,         SQL_DOUBLE,
                                           SQL_BINARY,    SQL_VARBINARY,   SQL_LONGVARBINARY, SQL_TYPE_DATE,
                                           SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, kSqlXml};
  // A linear search is enough for the 23 entries.
  for (uint32_t i = 0; i < sizeof kSupported / sizeof kSupported[0]; ++i) {
    // The codes must match exactly; the ODBC 2 date and time codes are not in the list and give 0.
    if (kSupported[i] == sqlType) return i + 1;
  }
  // Callers have to test for 0 before they use the result less one as a subscript.
  return 0;
}

namespace {

// Three bits ask for text instead of a structure: 1 for dates, 2 for times, 4 for timestamps. With
// bits of 5, dates and timestamps default to SQL_C_CHAR and times to SQL_C_TYPE_TIME.
int16_t dateTimeDefault(int32_t kind, uint32_t bits) {
  switch (kind) {
    case SQL_TYPE_DATE:
      return (bits & 1) ? SQL_C_CHAR : SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
      return (bits & 2) ? SQL_C_CHAR : SQL_C_TYPE_TIME;
    // Stands for timestamps, as the callers pass one of three SQL type constants and the other two
    // are handled above.
    default:
      return (bits & 4) ? SQL_C_CHAR : SQL_C_TYPE_TIMESTAMP;
  }
}

// The rules both resolutions share; answers 0 for a type they leave to the
// caller.
int16_t defaultForSqlTypeCommon(int32_t sqlType, uint8_t odbc3, uint32_t bits) {
  // Keeps the answers that need nothing but the SQL type in one place, so that a described column
  // and a bare SQL type are resolved alike.
  switch (sqlType) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      // An ODBC 2 application gets narrow text even for wide SQL types.
      return odbc3 ? SQL_C_WCHAR : SQL_C_CHAR;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TINYINT:
      // TINYINT defaults to the signed form, as do the other integers here.
      return SQL_C_STINYINT;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_SMALLINT:
      return SQL_C_SSHORT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_REAL:
      return SQL_C_FLOAT;
    // The ODBC 2 codes and their ODBC 3 successors share a result, so a record may hold either
    // kind.
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return dateTimeDefault(SQL_TYPE_DATE, bits);
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return dateTimeDefault(SQL_TYPE_TIME, bits);
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return dateTimeDefault(SQL_TYPE_TIMESTAMP, bits);
    default:
      // No C type code returned above is 0, so it can serve as the sign for undecided. Character
      // types, DECIMAL, NUMERIC and XML come out here.
      return 0;
  }
}

// Takes a bare CCSID, so that both the default type of graphic columns and isUtf16Ccsid can use
// it.
bool isUtf16(uint16_t ccsid) { return ccsid == 13488 || ccsid == 1200; }

}  // namespace

// Resolves the two placeholder C types for one column; an explicit C type comes back unchanged.
// kSqlArdType goes by the SQL type in the record, kSqlCDefault by the host type. The result can be
// given to cTypeIndex.
int16_t defaultCTypeForColumn(int32_t cType, const DESCRIPTOR_RECORD* column, uint8_t odbc3, uint32_t bits) {
  // The record is not touched on this path, so an explicit type works without one.
  if (cType != kSqlCDefault && cType != kSqlArdType) return static_cast<int16_t>(cType);
  // First the shared rules, then the cases that need the CCSID, precision or scale of the column.
  if (cType == kSqlArdType) {
    int32_t sqlType = column->type;
    // A non-zero answer is final; 0 sends the type on to the switch below.
    if (int16_t c = defaultForSqlTypeCommon(sqlType, odbc3, bits)) return c;
    switch (sqlType) {
      case SQL_CHAR:
      case SQL_VARCHAR:
      case SQL_LONGVARCHAR:
        // CCSID 65535 marks data that must not be converted between character sets, so such a
        // character column defaults to binary.
        return column->ccsid == 65535 ? SQL_C_BINARY : SQL_C_CHAR;
      case SQL_DECIMAL:
        // Only an ODBC 2 application gets the numeric structure, and only for a decimal that has
        // fraction digits. DECIMAL(9,2) gives SQL_C_NUMERIC there, DECIMAL(9,0) gives SQL_C_CHAR;
        // under ODBC 3 both are text.
        return (column->precision != 0 && column->scale != 0 && !odbc3) ? SQL_C_NUMERIC : SQL_C_CHAR;
      default:
        // NUMERIC and XML end here too, along with unknown SQL types: text is the form that can
        // show any value.
        return SQL_C_CHAR;
    }
  }
  // Clears the lowest bit, because in the host's type codes the odd number is the same type for a
  // column that allows NULL. Without this, nullable columns would all fall to the default.
  switch (column->hostType & ~1) {
    case kHostTypeBigint:
      return SQL_C_SBIGINT;
    case kHostTypeBlob:
    case kHostTypeRowid:
    case kHostTypeBlobLocator:
      // A ROWID is a string of bytes without a character set, so it goes with the BLOB types.
      return SQL_C_BINARY;
    case kHostTypeChar:
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
    case kHostTypeClob:
    case kHostTypeClobLocator:
      // The same rule for CCSID 65535 as on the other path, here also for CLOB and its locator.
      return column->ccsid == 65535 ? SQL_C_BINARY : SQL_C_CHAR;
    case kHostTypeInteger:
      return SQL_C_SLONG;
    case kHostTypeSmallint:
      return SQL_C_SSHORT;
    case kHostTypeFloat:
      // The host has one type code for both widths, so the field length picks between them.
      return column->hostLength == 4 ? SQL_C_FLOAT : SQL_C_DOUBLE;
    case kHostTypeDate:
      return dateTimeDefault(SQL_TYPE_DATE, bits);
    case kHostTypeTime:
      return dateTimeDefault(SQL_TYPE_TIME, bits);
    case kHostTypeTimestamp:
      return dateTimeDefault(SQL_TYPE_TIMESTAMP, bits);
    case kHostTypeGraphic:
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
    case kHostTypeDbclob:
    case kHostTypeDbclobLocator:
    case kHostTypeUtf16Vargraphic:
      // Wide text needs both a UTF-16 column and an ODBC 3 application. A graphic column in a
      // double-byte EBCDIC CCSID defaults to narrow text.
      return isUtf16(column->ccsid) && odbc3 ? SQL_C_WCHAR : SQL_C_CHAR;
    case kHostTypeXml:
    case kHostTypeXmlLocator: {
      // Flags 2, 4, 6, 8 (double-byte and wide) and 3, 7 (binary), counted
      // from 1 in record order.
      const uint8_t* f = column->xmlFlags;
      // Tested before the binary flags, so wide wins when both kinds are set. An ODBC 2
      // application does not get wide text; for it the binary flags are looked at next.
      if ((f[1] || f[3] || f[5] || f[7]) && odbc3) return SQL_C_WCHAR;
      // Subscripts count from 0, so these are the third and the seventh flag.
      if (f[2] || f[6]) return SQL_C_BINARY;
      // No flag that matters is set: XML is delivered as narrow text.
      return SQL_C_CHAR;
    }
    // DECIMAL, NUMERIC and DECFLOAT are among those that come here; text keeps all their digits,
    // which a double might not.
    default:
      return SQL_C_CHAR;
  }
}

// For cases where only the SQL type is known. Without a record the CCSID, precision and scale
// cannot be considered, so a character column with CCSID 65535 would be SQL_C_BINARY in
// defaultCTypeForColumn and is SQL_C_CHAR here.
int16_t defaultCTypeForSqlType(int32_t sqlType, uint8_t odbc3, uint32_t bits) {
  if (int16_t c = defaultForSqlTypeCommon(sqlType, odbc3, bits)) return c;
  // Whatever the shared rules leave open becomes text, types that ODBC does not know included.
  return SQL_C_CHAR;
}

// True when the size follows from the type, so that a buffer length given by the application adds
// nothing. An unknown type counts as not fixed.
bool isFixedSizeCType(int32_t cType) {
  switch (cTypeIndex(cType)) {
    case kCUnknown:
    case kCChar:
    case kCWChar:
    case kCBinary:
      return false;
    // Each index besides the four above has a definite size in cTypeOctetSize; a new
    // variable-length type must be added to that list.
    default:
      return true;
  }
}

// Bytes one value takes in the application's buffer. The numbers repeat those given to
// fetchPostFixedLength in buildSteps, and the two have to be changed together.
uint64_t cTypeOctetSize(int32_t cType) {
  switch (cTypeIndex(cType)) {
    case kCBit:
    case kCSTinyInt:
    case kCUTinyInt:
    case kCTinyInt:
      return 1;
    case kCNumeric:
      // SQL_NUMERIC_STRUCT consists of single bytes only, so the compiler adds no padding to the
      // 19.
      return 19;
    case kCSShort:
    case kCUShort:
    case kCShort:
      return 2;
    case kCSLong:
    case kCULong:
    case kCLong:
    case kCFloat:
      return 4;
    case kCSBigInt:
    case kCUBigInt:
    case kCDouble:
      return 8;
    case kCDate:
    case kCTime:
      return 6;
    case kCTimestamp:
      return 16;
    default:
      // Text, binary and unknown types have no size of their own. The largest signed 32-bit number
      // stands for no limit, so test with isFixedSizeCType before adding to it or allocating by
      // it.
      return 2147483647;
  }
}

// Bytes per unit of character data, which is also the size of its terminator. 0 says that the type
// has no terminator; convertFetchedValue relies on this when it works out the room in a buffer.
uint64_t cTypeCharWidth(int32_t cType) {
  if (cType == SQL_C_WCHAR) return 2;
  if (cType == SQL_C_CHAR) return 1;
  return 0;
}

// The host type for a value of which only the C type is known. It answers the even form of the
// code, not the matrix index.
uint16_t hostTypeForCType(int32_t cType) {
  switch (cTypeIndex(cType)) {
    case kCBit:
    case kCSTinyInt:
    case kCUTinyInt:
    case kCTinyInt:
    case kCSShort:
    case kCUShort:
    case kCShort:
      // Among the host types handled here none is smaller than SMALLINT, so bits and tiny integers
      // are widened.
      return kHostTypeSmallint;
    case kCSBigInt:
    case kCUBigInt:
      // Signed and unsigned forms share the host type, since the host's integers are signed.
      return kHostTypeBigint;
    case kCSLong:
    case kCULong:
    case kCLong:
      return kHostTypeInteger;
    case kCWChar:
      return kHostTypeGraphic;
    case kCNumeric:
      return kHostTypeNumeric;
    case kCFloat:
    case kCDouble:
      // One code for both; 4 or 8 bytes are told apart by the field length, which the caller has
      // to set to suit.
      return kHostTypeFloat;
    case kCDate:
      return kHostTypeDate;
    case kCTime:
      return kHostTypeTime;
    case kCTimestamp:
      return kHostTypeTimestamp;
    default:
      // Narrow text, SQL_C_BINARY and unknown types.
      return kHostTypeChar;
  }
}

// The SQL type for a C type. Signed and unsigned forms fall together, so going back through
// defaultCTypeForSqlType gives the signed form: SQL_C_UTINYINT becomes SQL_TINYINT and then
// SQL_C_STINYINT.
int16_t sqlTypeForCType(int32_t cType) {
  switch (cTypeIndex(cType)) {
    case kCSTinyInt:
    case kCUTinyInt:
    case kCTinyInt:
      // Kept apart from SMALLINT, unlike in hostTypeForCType, because ODBC has a type for it.
      return SQL_TINYINT;
    case kCSBigInt:
    case kCUBigInt:
      return SQL_BIGINT;
    case kCSLong:
    case kCULong:
    case kCLong:
      return SQL_INTEGER;
    case kCSShort:
    case kCUShort:
    case kCShort:
      return SQL_SMALLINT;
    case kCWChar:
      return SQL_WCHAR;
    case kCBit:
      return SQL_BIT;
    case kCBinary:
      return SQL_BINARY;
    case kCNumeric:
      return SQL_NUMERIC;
    case kCFloat:
      // REAL for the 4-byte type and DOUBLE for the 8-byte one, which default back to the same C
      // types.
      return SQL_REAL;
    case kCDouble:
      return SQL_DOUBLE;
    case kCDate:
      return SQL_TYPE_DATE;
    case kCTime:
      return SQL_TYPE_TIME;
    case kCTimestamp:
      return SQL_TYPE_TIMESTAMP;
    default:
      // Narrow text and unknown types.
      return SQL_CHAR;
  }
}

// Recognises XML by its host type or by its flags, as XML data may arrive under the type of
// another column kind, described as such by the flags alone.
bool isXmlColumn(const DESCRIPTOR_RECORD* record) {
  // Compares the even form of the code, so nullable columns are recognised as well.
  uint16_t t = record->hostType & ~1;
  if (t == kHostTypeXml || t == kHostTypeXmlLocator) return true;
  // A single flag of whatever kind is enough; which ones are set matters only to
  // defaultCTypeForColumn.
  for (uint8_t f : record->xmlFlags) {
    if (f) return true;
  }
  return false;
}

// Record form of isUtf16. It looks at the CCSID alone, whatever the host type is.
bool isUtf16Ccsid(const DESCRIPTOR_RECORD* record) { return isUtf16(record->ccsid); }
// CCSID 1208 is UTF-8.
bool isUtf8Ccsid(const DESCRIPTOR_RECORD* record) { return record->ccsid == 1208; }

// Fills the matrix cells of known types that do not convert into each other. It touches neither
// the buffers nor the returned length, so null pointers do no harm here.
CONV_ROUTINE_DECL(convertNotSupported) {
  (void)source, (void)target, (void)sourceLength, (void)targetLength, (void)first, (void)second, (void)returnedLength;
  // convRaise works with a null context too: nothing is posted then, but the number still comes
  // back.
  return convRaise(context, 30009);
}

// Fills the cells of unknown types, and is also what the lookup functions give for an index out of
// range, so their callers always get something to call.
CONV_ROUTINE_DECL(convertUnknownType) {
  (void)source, (void)target, (void)sourceLength, (void)targetLength, (void)first, (void)second, (void)returnedLength;
  // The non-zero answer is what finally fails the value; the pre step of an unknown type posts the
  // same number but answers 0.
  return convRaise(context, 30039);
}

// For callers that have an error list but no conversion context; no position of a value is passed
// along, as convRaise does.
uint32_t postConvError(ERROR_LIST* list, uint32_t number) { return raiseError(list, number); }

// Gives the routine alone. A caller that runs it directly must do the work of the pre and post
// steps itself, such as skipping length prefixes.
CONV_ROUTINE paramConvRoutine(int32_t c, int32_t h) {
  // Checked here because the indexes may come from a caller and not from the index maps.
  if (c < 0 || c >= kConvCIndexCount || h < 0 || h >= kConvHostIndexCount) return convertUnknownType;
  return paramConvMatrix[static_cast<size_t>(c)][static_cast<size_t>(h)];
}
// The arguments follow the order of the fetch matrix, host type first; both are plain integers, so
// an exchange goes unnoticed by the compiler.
CONV_ROUTINE fetchConvRoutine(int32_t h, int32_t c) {
  if (c < 0 || c >= kConvCIndexCount || h < 0 || h >= kConvHostIndexCount) return convertUnknownType;
  return fetchConvMatrix[static_cast<size_t>(h)][static_cast<size_t>(c)];
}
// Unlike the two routine lookups, the four step lookups do not check their index. It has to come
// from cTypeIndex or hostTypeIndex, or otherwise lie within the table.
CONV_PRE_STEP paramPreStep(int32_t c) { return kSteps.paramPre[static_cast<size_t>(c)]; }
// Takes a host index, as the post step of a parameter belongs to the target.
CONV_POST_STEP paramPostStep(int32_t h) { return kSteps.paramPost[static_cast<size_t>(h)]; }
// Takes a host index. The step changes the record's delivery marks, so calling it twice for one
// value is not the same as once.
CONV_PRE_STEP fetchPreStep(int32_t h) { return kSteps.fetchPre[static_cast<size_t>(h)]; }
// Takes a C index.
CONV_POST_STEP fetchPostStep(int32_t c) { return kSteps.fetchPost[static_cast<size_t>(c)]; }

// ---------------------------------------------------------------------------
// CONV_SCRATCH
// ---------------------------------------------------------------------------

CONV_SCRATCH::CONV_SCRATCH(uint64_t wanted) {
  // Most texts fit the object itself and cost no allocation; exactly 318 characters still do.
  if (wanted <= kInline) {
    // From here on text_ points into the object. This is why the class cannot be copied: a copy's
    // pointer would lead into the other object.
    text_ = inline_;
    // The full inline size and not the size wanted, so a text that turns out longer than expected
    // may still fit.
    capacity_ = kInline;
  } else {
    // One byte more for the NUL: 319 characters take 320 bytes. nothrow leaves a null pointer on
    // failure, which ok() reports.
    text_ = new (std::nothrow) char[wanted + 1];
    // A capacity of 0 goes with the null pointer, so code that asks for the capacity finds no
    // room.
    capacity_ = text_ ? wanted : 0;
  }
  // The text is a valid empty string from the start; the rest of the buffer is not initialised.
  if (text_) text_[0] = 0;
}

CONV_SCRATCH::~CONV_SCRATCH() {
  // The pointer itself shows who owns the memory: anything but the inline buffer came from new[].
  // After a failed allocation it is null, which delete[] accepts.
  if (text_ != inline_) delete[] text_;
}

uint64_t CONV_SCRATCH::assign(const void* source, uint64_t length) {
  // Tolerates an object whose allocation failed; the 0 returned looks the same as an empty text,
  // so ok() has to be asked to tell them apart.
  if (!text_) return 0;
  // A longer text is cut without a message. A caller that cares compares the answer with the
  // length it passed in.
  uint64_t n = length < capacity_ ? length : capacity_;
  // With nothing to copy, source may be null; memcpy may not be given a null pointer even for 0
  // bytes.
  if (n) std::memcpy(text_, source, n);
  // n is at most the capacity, and the buffer has one byte beyond that, so the NUL always has its
  // place.
  text_[n] = 0;
  return n;
}
