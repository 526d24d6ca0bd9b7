// The descriptor data types: the record of one column or parameter with its
// name blocks, the converter a host record keeps, the record collection of
// a descriptor, the descriptor objects, and the row format of the fixed
// result tables. Every floor that describes or converts a value reads them;
// what descriptors do (fields, records, copies, binding) is statement
// processing's (statement/odbcdesc.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/odbcerr.h"
#include "core/odbcobj.h"
#include "core/strings.h"
#include "platform/zelcore_conv.h"

// Descriptor kinds.
enum : uint16_t { kDescArd = 10010, kDescApd = 10011, kDescIrd = 10012, kDescIpd = 10013 };

// SQL_DESC_COUNT is a 16-bit field: no descriptor holds more records.
constexpr uint32_t kMaxDescriptorCount = 32767;

// Binding flags of a record.
enum : uint32_t {
  kRecordBound = 0x2,            // the application bound this parameter
  kRecordDataAtExec = 0x8,       // data-at-execution states, kept by parameter
  kRecordCharCType = 0x10,       //   processing with the character C type bit
  kRecordDataAtExecNext = 0x40,
  kRecordTrimNames = 0x100,      // a catalog name column: its CHAR fetch cuts trailing blanks
};

// The CCSID converter a host record keeps for its data, with the settings
// it was opened with; closed when replaced and when the record goes. A
// copy of a record never takes it.
class RECORD_CONVERTER {
 public:
  RECORD_CONVERTER() = default;
  ~RECORD_CONVERTER() { close(); }
  RECORD_CONVERTER(const RECORD_CONVERTER&) = delete;
  RECORD_CONVERTER& operator=(const RECORD_CONVERTER&) = delete;

  // The converter for these settings: the kept one when they match, else
  // a new one in its place (null when none can be opened).
  zelcore::Converter* forSettings(uint16_t sourceCcsid, uint16_t targetCcsid, int32_t flag, int32_t optionIndex);
  zelcore::Converter* get() const { return converter_; }
  void close();

 private:
  zelcore::Converter* converter_ = nullptr;
  uint16_t sourceCcsid_ = 0;
  uint16_t targetCcsid_ = 0;
  int32_t flag_ = 0;
  int32_t optionIndex_ = -1;
};

// The described values of a record: everything but what the record owns
// and its name. A copy of a record takes them all; a record built afresh
// from a host description starts from them zeroed.
struct DESCRIPTOR_RECORD_FIELDS {
  int16_t type = 0;           // SQL_DESC_CONCISE_TYPE: SQL type (IRD, IPD) or C type (ARD, APD); SQL_C_WCHAR is -8
  int16_t parameterType = 0;  // SQL_DESC_PARAMETER_TYPE: 1 input, 2 input/output, 4 output
  uint16_t hostType = 0;      // the field's HOST_SQL_TYPE, even code
  void* dataPtr = nullptr;    // SQL_DESC_DATA_PTR; IRD: this column's field in the first row of the block
  // IRD: this column's big-endian 2-byte indicator in the first row of the
  // block; null when the block carries no indicators.
  const uint8_t* hostIndicatorPtr = nullptr;
  int64_t* indicatorPtr = nullptr;  // SQL_DESC_INDICATOR_PTR
  uint32_t rowLength = 0;           // IRD: bytes from one host row to the next
  uint32_t indicatorStride = 0;     // IRD: bytes from one row's indicators to the next
  // SQL_DESC_LENGTH: characters for character types, bytes otherwise; on an
  // APD record the column size given to SQLBindParameter.
  uint64_t length = 0;
  int64_t iOctetLength_ = 0;             // SQL_DESC_OCTET_LENGTH
  int64_t* piOctetLengthPtr_ = nullptr;  // SQL_DESC_OCTET_LENGTH_PTR
  // Application side: digits and places of an SQL_NUMERIC_STRUCT (and the
  // precision a DECFLOAT column is fetched with as text); host side: the
  // field's, for FLOAT the precision of its text forms.
  int16_t precision = 0;
  int16_t scale = 0;
  // SQL_DESC_DISPLAY_SIZE; for DECFLOAT (host type 996) the field's byte
  // length, 8 or 16, from which display size and precision are reported.
  int64_t displaySize = 0;
  // Byte offset of the field in a host row; in records built from a
  // catalog-server format the field's length on the wire, by which the
  // catalog code steps from field to field.
  uint32_t place = 0;
  uint32_t hostLength = 0;  // bytes of the field's data on the host, without a length prefix
  // IPD: the host length kept for a long varying-length input parameter
  // once 500 bytes or more were described to the host (0: none).
  uint32_t savedMaxHostLength = 0;
  // Binding and fetch bits (kRecordBound ...).
  uint32_t flags = 0;
  uint32_t ulDataLen_ = 0;  // data-at-execution bytes collected so far
  uint32_t lobLocator = 0;  // the host LOB locator of the current value
  // Host side the field's CCSID (65535: data without a character set);
  // application side 1202 for SQL_C_WCHAR, the client code page for
  // SQL_C_CHAR, 1208 for an XML column fetched as SQL_C_CHAR, else 0.
  uint16_t ccsid = 0;
  // Bytes of the host field already delivered to SQLGetData; 0 for a new
  // row, 9999 once the whole value has been delivered.
  uint32_t bytesReturned = 0;
  // Host side: set with the count 9999 when a value was delivered whole,
  // so that a count of 9999 reached by the pieces of a long field is not
  // taken for it (see markDeliveredWhole).
  uint8_t deliveredWhole = 0;
  // Host side: the rest of the field's mixed host text begins inside a
  // double-byte run (its shift-out lies in a piece already delivered).
  uint8_t sourceShifted = 0;
  uint8_t graphic = 0;   // double-byte data; character lengths are half the byte lengths
  uint8_t nullable = 0;  // 1 SQL_NULLABLE, 0 SQL_NO_NULLS
  uint8_t nullPut = 0;   // SQLPutData received SQL_NULL_DATA for this parameter
  uint8_t fOctetLenSetByDriver_ = 0;  // the octet length came from data at execution
  // Extended column information gave no base names: base and table names
  // read empty and the column unnamed.
  uint8_t noBaseColumn = 0;
  // Application side: the last byte of the parameter's input was a NUL
  // that was not dropped; cleared before each parameter conversion.
  uint8_t trailingNul = 0;
  // Host side, in order: XML single-byte, double-byte, binary, wide, then
  // the same four for an XML locator. At most one of each set is on; the
  // double-byte ones mark graphic data.
  uint8_t xmlFlags[8] = {};
  uint8_t xmlPrefixDone = 0;  // the XML declaration was produced for the current value
  // From extended column information (0: none came): updatable 0xF0 to
  // 0xF2, searchable 0xF0 to 0xF3, and the column flags as the wire has
  // them (first byte: bit 7 identity, bit 6 read with it).
  uint8_t updatableCode = 0;
  uint8_t searchableCode = 0;
  uint8_t columnFlags[2] = {};
};

// The names a host may send beside a column's own: each block is created
// only for records whose reply carries it.
using SECOND_NAME_BLOCK = BoundedWString<518>;
using BASE_COLUMN_NAME_BLOCK = BoundedWString<256>;
using BASE_TABLE_NAME_BLOCK = BoundedWString<256>;
using LABEL_BLOCK = BoundedWString<120>;
using SCHEMA_NAME_BLOCK = BoundedWString<260>;
using TABLE_NAME_BLOCK = BoundedWString<256>;

// One column or parameter of a descriptor. Application records (ARD, APD)
// hold C types and the application's buffers, implementation records
// (IRD, IPD) the SQL type and the host field's description. A record owns
// its data-at-execution buffer, its conversion status, its converter and
// its name blocks, and nothing else.
struct DESCRIPTOR_RECORD : DESCRIPTOR_RECORD_FIELDS {
  // Data at execution: the buffer and its capacity.
  std::unique_ptr<uint8_t[]> dataBuffer;
  uint32_t dataBufferSize = 0;

  // Host side: the converter of the field's data and the status that
  // travels with its conversions, kept across rows and pieces.
  RECORD_CONVERTER converter;
  std::unique_ptr<zelcore::CONVERSION_STATUS> conversionStatus;

  BoundedWString<256> name;  // SQL_DESC_NAME: at most 128 UTF-16 units

  std::unique_ptr<SECOND_NAME_BLOCK> secondName;
  std::unique_ptr<BASE_COLUMN_NAME_BLOCK> baseColumnName;
  std::unique_ptr<BASE_TABLE_NAME_BLOCK> baseTableName;
  std::unique_ptr<LABEL_BLOCK> label;
  std::unique_ptr<SCHEMA_NAME_BLOCK> schemaName;
  std::unique_ptr<TABLE_NAME_BLOCK> tableName;
};

// The name blocks of a record, created empty when the record has none;
// null when no memory was left (the record then keeps none).
SECOND_NAME_BLOCK* secondNameBlock(DESCRIPTOR_RECORD* record);
BASE_COLUMN_NAME_BLOCK* baseColumnNameBlock(DESCRIPTOR_RECORD* record);
BASE_TABLE_NAME_BLOCK* baseTableNameBlock(DESCRIPTOR_RECORD* record);
LABEL_BLOCK* labelBlock(DESCRIPTOR_RECORD* record);
SCHEMA_NAME_BLOCK* schemaNameBlock(DESCRIPTOR_RECORD* record);
TABLE_NAME_BLOCK* tableNameBlock(DESCRIPTOR_RECORD* record);

// Every field of the target takes the source's value, its name included;
// the target owns nothing of the source's (no data buffer, conversion
// status, converter or name block; what the target owned is freed).
void copyDescRecord(DESCRIPTOR_RECORD* target, const DESCRIPTOR_RECORD& source);

// Frees the record's name blocks, conversion status and converter and
// leaves the record otherwise as it was.
void releaseRecordBuffers(DESCRIPTOR_RECORD* record);

// The defaults a new record takes from the kind of its descriptor: ARD and
// APD records SQL_C_DEFAULT (99), IPD records SQL_PARAM_INPUT.
void setRecordKindDefaults(DESCRIPTOR_RECORD* record, uint16_t kind);

// The records of one descriptor. Slot 0 is the bookmark record, slots 1
// to n the columns or parameters. Slots live until the descriptor goes:
// lowering SQL_DESC_COUNT keeps them and raising it again reuses them
// with their contents.
struct DESCRIPTOR_COLUMNS {
  uint32_t count = 0;                // SQL_DESC_COUNT: the highest record number in use
  uint32_t allocatedForBinding = 0;  // records SQLBindCol has already made room for
  std::vector<std::unique_ptr<DESCRIPTOR_RECORD>> records;

  uint64_t slots() const { return records.size(); }
  // Record n; the callers keep n below slots() by their count checks.
  DESCRIPTOR_RECORD* at(uint64_t n) const { return records[n].get(); }
};

struct DESCRIPTOR_INFO;
// Deletes every record with what it owns and leaves the collection empty.
void releaseRecords(DESCRIPTOR_INFO* descriptor);
// Records count..1: the binding flags cleared and the data-at-execution
// buffers freed (a statement going applies it to its active APD).
void releaseBoundBuffers(DESCRIPTOR_INFO* descriptor);

struct DESCRIPTOR_INFO : odbcObject {
  // `connection` is the descriptor's connection and `statement` the owning
  // statement of an implicit descriptor (then also its parent), null for an
  // explicit one; both are held as handle objects, which the connection and
  // statement code turn back into their own types. `bindType` is the
  // connection's default bind type.
  DESCRIPTOR_INFO(odbcObject* connection, odbcObject* statement, CriticalSection* lock, ERROR_LIST* diag,
                  uint16_t allocType, uint16_t kind, uint32_t bindType);
  ~DESCRIPTOR_INFO() override;

  // The kind changes only when an explicit descriptor is attached to a
  // statement, which happens under the statement's section and not the
  // descriptor's own.
  uint16_t kind() const { return kind_.load(std::memory_order_relaxed); }
  void setKind(uint16_t k) { kind_.store(k, std::memory_order_relaxed); }
  bool isApplication() const { return kind() == kDescArd || kind() == kDescApd; }

  odbcObject* statement;
  uint32_t hostRowLength = 0;  // IRD: bytes of one host row, from the data format
  uint32_t arraySize = 1;      // SQL_DESC_ARRAY_SIZE, never above 32767
  uint16_t* arrayStatusPtr = nullptr;
  int64_t* bindOffsetPtr = nullptr;
  uint32_t bindType;  // SQL_DESC_BIND_TYPE: 0 column-wise, else the row size
  uint64_t* rowsProcessedPtr = nullptr;
  uint16_t allocType;  // SQL_DESC_ALLOC_TYPE: 1 automatic, 2 user
  DESCRIPTOR_COLUMNS columns;
  odbcObject* connection;

 private:
  std::atomic<uint16_t> kind_;
};

// An explicitly allocated descriptor: its own section and diagnostics (the
// ODBC-3 flag copied from its connection's). It is an ARD until it is
// attached to a statement and then takes the kind of its attachment.
struct DESCRIPTOR_INFO_USER : DESCRIPTOR_INFO {
  DESCRIPTOR_INFO_USER(odbcObject* connection, uint32_t bindType);
  ~DESCRIPTOR_INFO_USER() override;

  CriticalSection section;
  ERROR_LIST diag;
};

// One column of a fixed result table (the catalog results): what its
// implementation record is described with.
struct RESULT_COLUMN_DEF {
  const char16_t* name;  // the ODBC column name
  uint32_t nameBytes;
  int16_t sqlType;
  uint32_t length;  // SQL_DESC_LENGTH (column size)
  int16_t scale;
  int16_t precision;
  int32_t octetLength;
  int32_t displaySize;
  uint8_t nullable;  // 1 SQL_NULLABLE, 0 SQL_NO_NULLS
  // The field's host type and length where the catalog code lays out the
  // rows itself; 0 when the host's description is kept. Applied by the
  // catalog code that uses them.
  uint16_t hostType;
  uint32_t hostLength;
};
