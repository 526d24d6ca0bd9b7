// Descriptors (module odbcdesc): what statement processing does with the
// records of core/descinfo.h. The record collection and the values derived
// from one record, the fields of SQLGetDescFieldW and SQLSetDescFieldW, the
// record and copy operations, the attachment of explicit descriptors,
// binding, and the implementation records of fixed result tables and of
// the host's extended column information.
//
// Every operation runs under the section of the descriptor's owner (the
// statement of an implicit descriptor, an explicit descriptor's own) and
// answers 0 or the message number it has posted, unless its line says
// otherwise.
#pragma once

#include <cstdint>
#include <span>

#include "core/descinfo.h"
#include "core/outputs.h"

struct HOST_REPLY;
struct STATEMENT_INFO;

// --- The record collection --------------------------------------------------

// Makes sure records 0..n exist, each new one with the defaults of the
// descriptor's kind, and sets SQL_DESC_COUNT to n (also below the current
// count: no record is freed). n above 32767 posts 30077 (07009) and
// changes nothing; a record that cannot be allocated sets the count to 0
// and posts 30027 (HY001), the records made before it staying.
uint32_t atLeast(DESCRIPTOR_INFO* descriptor, uint64_t n, ERROR_LIST* list);
// The count a host description gives (data formats, result tables):
// atLeast, except that a count above 32767 is the host's fault and posts
// 30187.
uint32_t setCount(DESCRIPTOR_INFO* descriptor, uint64_t n, ERROR_LIST* list);
// releaseRecords and releaseBoundBuffers stand with the records
// (core/descinfo.h).

// --- Values derived from one record ------------------------------------------

// The defaults that ODBC ties to a new type: character types length 1 and
// precision 0, NUMERIC precision 31 and scale 0, REAL/SQL_C_FLOAT
// precision 53, date and time precision 0, timestamp precision 6.
void setRecordTypeDefaults(DESCRIPTOR_RECORD* record);
// The SQL type, graphic flag and default CCSID of a host field from its
// host type. `binary`: fields without a character set (CCSID 65535) stay
// binary (the ForceTranslation option is 0).
void setTypeFromHostType(DESCRIPTOR_RECORD* record, uint16_t graphicCcsid, uint16_t hostCcsid, bool binary);
// Column size of an SQL or C type (the precision or length where the type
// has none of its own); of a record as SQL_DESC_LENGTH reports it.
uint64_t columnSizeForSqlType(const DESCRIPTOR_RECORD& record, int32_t type);
uint64_t columnSizeOfRecord(const DESCRIPTOR_RECORD& record, uint16_t kind);
uint64_t octetLengthForSqlType(const DESCRIPTOR_RECORD& record);
int32_t numPrecRadix(const DESCRIPTOR_RECORD& record, uint16_t kind);
// The SQL type reported for a record: DATALINK as -92 while the connection
// reports it so; else, under the ExtendedType option, LOBs and DATALINK
// remapped (remapLobSqlType); else the record's own type.
int32_t remapLobSqlType(const DESCRIPTOR_RECORD& record);
int32_t effectiveConciseType(const DESCRIPTOR_INFO& descriptor, const DESCRIPTOR_RECORD& record);
bool isLocatorHostType(const DESCRIPTOR_RECORD& record);  // 960, 964, 968, 2452
bool isLobHostType(const DESCRIPTOR_RECORD& record);      // 404, 408, 412, 988

// --- Fields --------------------------------------------------------------------

// The classes of field identifiers: the header's, and those of records,
// which are tested against the record number before they are read. Any
// other identifier names no field.
bool isDescHeaderField(int32_t field);
bool isDescRecordField(int32_t field);

// The SQLGetDescFieldW worker: writes the value into `out` (2, 4 or 8
// bytes for numbers; strings cut to bufferLength bytes with their
// terminator) and its full size into *length. Without an application
// buffer strings report only their length. A record number above the
// count answers SQL_NO_DATA (the list's no-data flag, result 0).
uint32_t getField(DESCRIPTOR_INFO* descriptor, uint32_t recNumber, int32_t field, OutputSlot& out,
                  int32_t bufferLength, uint64_t* length, ERROR_LIST* list);
// The SQLSetDescFieldW worker; `value` is the pointer-sized argument (an
// integer or a pointer). Writing a record field other than the three
// pointers unbinds the record, also when the write is then refused.
uint32_t setField(DESCRIPTOR_INFO* descriptor, int32_t recNumber, int32_t field, uint64_t value,
                  int32_t bufferLength, ERROR_LIST* list);
// The store of SQL_DESC_ARRAY_SIZE: above 32767 it becomes 32767 (01S02).
uint32_t setArraySize(DESCRIPTOR_INFO* descriptor, uint64_t value, ERROR_LIST* list);


// --- Records and copies --------------------------------------------------------

// SQLGetDescRecW: through getField; every output may be null. The name
// length is in characters.
uint32_t getRec(DESCRIPTOR_INFO* descriptor, uint32_t recNumber, char16_t* name, int32_t nameBytes,
                int16_t* nameLength, int16_t* type, int16_t* subType, int64_t* length, int16_t* precision,
                int16_t* scale, int16_t* nullable);
// SQLSetDescRec: through setField, the data pointer last so that its
// consistency check sees the new type; the first failure ends it.
uint32_t setRec(DESCRIPTOR_INFO* descriptor, int32_t recNumber, int32_t type, int32_t subType, int64_t length,
                int16_t precision, int16_t scale, void* dataPtr, int64_t* octetLengthPtr, int64_t* indicatorPtr);

namespace odbcdesc {
// SQLCopyDesc: the source's header and records into the target, which
// keeps its kind and allocation type. Diagnostics go on the target's list.
uint32_t copy(DESCRIPTOR_INFO* target, const DESCRIPTOR_INFO* source);
}  // namespace odbcdesc

// The answer of attachDescriptor for a handle that is not a live
// descriptor: the frame answers SQL_INVALID_HANDLE, nothing is posted.
constexpr uint32_t kInvalidDescriptorHandle = 0xFFFFFFFEu;

// SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC and SQL_ATTR_IMP_PARAM_DESC:
// the statement uses the descriptor of that handle (0: its implicit one
// again). An explicit descriptor of the statement's connection takes the
// kind of the attribute; as an APD its records with a data pointer count
// as bound. 30070 (HY024) for another connection's descriptor, 30072
// (HY017) for an implicit descriptor other than the statement's own of
// that kind, 30193 for an IPD while the statement is prepared.
uint32_t attachDescriptor(STATEMENT_INFO* statement, int32_t attribute, uint64_t descriptorHandle);

// --- Binding ---------------------------------------------------------------------

// SQLBindCol into an ARD: a null target unbinds. `columnsHint` is the
// result's column count, to which the first growth makes room at once.
uint32_t bindCol(DESCRIPTOR_INFO* ard, uint64_t column, int32_t cType, void* target, int64_t bufferLength,
                 int64_t* indicator, uint64_t columnsHint, ERROR_LIST* list);
// SQLBindParameter into the statement's active APD and IPD.
uint32_t bindParam(STATEMENT_INFO* statement, uint32_t parameter, int32_t ioType, int32_t cType, int32_t sqlType,
                   uint64_t columnSize, int32_t decimalDigits, void* value, int64_t bufferLength,
                   int64_t* indicator);

// --- Implementation records of results -------------------------------------------

// The records of an implementation descriptor from one data format item
// of a reply (odbcdesc_format.cpp): a data format (0x380C, 0x3812) into
// the IRD, a parameter-marker format (0x380D, 0x3813) into the IPD (with
// the {?=call} return value as record 1). The statement's date and time
// formats are taken from the connection (an SX data format of a CALL from
// host level 55: from the format), its LOB locator count and parameter
// facts set. With `resultData` (the rows that came with the format, the
// open of a CALL result set) each record points into its first row;
// without it updateColumnInfoForFetch points the records when rows come.
//
// Any other code point does nothing. Answers 0 or the number posted:
// 30187 for a format that does not hold together (a count beyond the item
// or above 32767, a field past the format's record length, a varying
// field shorter than its length prefix, variable field information
// outside the item or with a broken sub-item, result data unlike the
// format or past its item), 30206 for a 4-byte DECFLOAT described as
// character data in an SX format, 30027 when the records cannot grow.
// The item is `wire::get32(format)` bytes long; so is the result data.
uint32_t odbcDescBldDescrFromDtaFmtStrm(STATEMENT_INFO* statement, DESCRIPTOR_INFO* descriptor,
                                        const uint8_t* format, const uint8_t* resultData);

// Points the IRD records at the rows of the reply's result data when a
// block arrives: each record's data pointer at its field in the first row
// and its host indicator pointer at its indicator there, with the steps
// from row to row. Answers 0, or 30027 / 30187 without posting them (the
// caller posts): 30187 when the block does not fit its description (a
// column count other than the IRD's, indicators other than 2 bytes or
// none, another row length than the format's, a field past the item).
// The format builder keeps every field's place inside the row.
//
// Variable-length rows (bit 0x00010000 of the reply-part bitmap, outside
// catalog calls) set only record 1's data pointer; the byte offset of
// every field from it, rows x columns u32 values in row order (native
// order, unaligned), is kept in the reply's owned buffer of this slot.
constexpr size_t kRowOffsetTableSlot = 2;
uint32_t updateColumnInfoForFetch(DESCRIPTOR_INFO* ird, HOST_REPLY* reply);

// Records 1..count of the IRD from rows 1..count of a fixed result table
// (names, types, sizes, nullability); nothing else of a record changes.
void odbcDescSetColumnNames(DESCRIPTOR_INFO* ird, std::span<const RESULT_COLUMN_DEF> table);
// Records 1..n from the field descriptions of a catalog-server data format
// item (host type, CCSID, place and host length). The caller has set the
// count to n; a format too short for n descriptions, or a field shorter
// than its length prefix, posts 30187 on the IRD's list.
uint32_t odbcDescBldFromColumnTable(DESCRIPTOR_INFO* ird, uint64_t n, const uint8_t* format);
// Clears the row geometry of records 1..count.
void odbcDescClearRowOffsets(DESCRIPTOR_INFO* ird);
// Host text in the job CCSID into a name: what fits, on whole UTF-16
// units; text that cannot be converted leaves the name empty.
void convertHostName(STATEMENT_INFO* statement, const uint8_t* text, uint64_t bytes, BoundedWStr* name);
// Puts double quotes around a name that is not an ordinary identifier,
// when the quoted name fits the block; a name that does not fit stays
// unquoted.
void checkOrdinaryIdentifier(const STATEMENT_INFO& statement, BoundedWStr& name);
// Base column, base table, schema, table and label names, updatability,
// searchability and identity of the IRD's columns from an extended column
// information item (0x3811). An item that describes entries or names
// outside itself posts 30187.
uint32_t odbcDescBldExtColInfoDescr(STATEMENT_INFO* statement, const uint8_t* item);
