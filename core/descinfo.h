// The descriptor data types: the record of one column or parameter, the
// converter a host record keeps, and the descriptor objects that hold the
// records. Every floor that describes or converts a value reads them; what
// descriptors do (fields, records, copies, binding) is statement
// processing's (statement/odbcdesc.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/odbcerr.h"
#include "core/odbcobj.h"
#include "platform/zelcore_conv.h"

// Descriptor kinds.
enum : uint16_t { kDescArd = 10010, kDescApd = 10011, kDescIrd = 10012, kDescIpd = 10013 };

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

// One column or parameter of a descriptor. Application records (ARD, APD)
// hold C types and the application's buffers, implementation records
// (IRD, IPD) the SQL type and the host field's description. A record owns
// its data-at-execution buffer, its conversion status and its converter.
struct DESCRIPTOR_RECORD {
  int16_t type = 0;         // SQL_DESC_CONCISE_TYPE: SQL type (IRD, IPD) or C type (ARD, APD); SQL_C_WCHAR is -8
  int16_t conciseType = 0;
  int16_t parameterType = 0;  // SQL_DESC_PARAMETER_TYPE
  uint16_t hostType = 0;      // the field's HOST_SQL_TYPE, even code
  void* dataPtr = nullptr;            // SQL_DESC_DATA_PTR
  int64_t* indicatorPtr = nullptr;    // SQL_DESC_INDICATOR_PTR
  uint64_t length = 0;                // SQL_DESC_LENGTH
  int64_t iOctetLength_ = 0;          // SQL_DESC_OCTET_LENGTH
  int64_t* piOctetLengthPtr_ = nullptr;  // SQL_DESC_OCTET_LENGTH_PTR
  // Application side: digits and places of an SQL_NUMERIC_STRUCT (and the
  // precision a DECFLOAT column is fetched with as text); host side: the
  // field's, for FLOAT the precision of its text forms.
  int16_t precision = 0;
  int16_t scale = 0;
  uint32_t hostLength = 0;  // bytes of the field's data on the host, without a length prefix
  // Binding and fetch bits; 0x100 makes the fetch of this CHAR field cut
  // its trailing blanks.
  uint32_t flags = 0;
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
  uint8_t graphic = 0;      // double-byte data; character lengths are half the byte lengths
  // Application side: the last byte of the parameter's input was a NUL
  // that was not dropped; cleared before each parameter conversion.
  uint8_t trailingNul = 0;
  // Host side, in order: XML single-byte, double-byte, binary, wide, then
  // the same four for an XML locator. At most one of each set is on; the
  // double-byte ones mark graphic data.
  uint8_t xmlFlags[8] = {};

  // Data at execution: the buffer, its capacity and the bytes collected.
  std::unique_ptr<uint8_t[]> dataBuffer;
  uint32_t dataBufferSize = 0;
  uint32_t ulDataLen_ = 0;

  // Host side: the converter of the field's data and the status that
  // travels with its conversions, kept across rows and pieces.
  RECORD_CONVERTER converter;
  std::unique_ptr<zelcore::CONVERSION_STATUS> conversionStatus;
};

// Frees what a record owns (its conversion status, converter and data
// buffer) and leaves the record otherwise as it was.
void releaseRecordBuffers(DESCRIPTOR_RECORD* record);

struct DESCRIPTOR_INFO : odbcObject {
  // `connection` is the descriptor's connection and `statement` the owning
  // statement of an implicit descriptor (then also its parent), null for an
  // explicit one; both are held as handle objects, which the connection and
  // statement code turn back into their own types. `bindType` is the
  // connection's default bind type.
  DESCRIPTOR_INFO(odbcObject* connection, odbcObject* statement, CriticalSection* lock, ERROR_LIST* diag,
                  uint16_t allocType, uint16_t kind, uint32_t bindType);
  ~DESCRIPTOR_INFO() override;

  odbcObject* statement;
  uint32_t processingValue1 = 0;  // statement processing's own
  uint32_t processingValue2 = 0;  // statement processing's own; copied by SQLCopyDesc
  uint32_t arraySize = 1;         // SQL_DESC_ARRAY_SIZE
  uint16_t* arrayStatusPtr = nullptr;
  int64_t* bindOffsetPtr = nullptr;
  uint32_t bindType;               // SQL_DESC_BIND_TYPE
  uint64_t* rowsProcessedPtr = nullptr;
  uint16_t allocType;  // SQL_DESC_ALLOC_TYPE: 1 automatic, 2 user
  uint16_t descKind;   // kDescArd .. kDescIpd
  int32_t count = 0;   // SQL_DESC_COUNT
  uint64_t allocatedRecords = 0;
  // Element 0 is the bookmark record. The descriptor owns its records and
  // they go with it.
  std::vector<std::unique_ptr<DESCRIPTOR_RECORD>> records;
  odbcObject* connection;
};

// An explicitly allocated descriptor: its own section and diagnostics (the
// ODBC-3 flag copied from its connection's).
struct DESCRIPTOR_INFO_USER : DESCRIPTOR_INFO {
  DESCRIPTOR_INFO_USER(odbcObject* connection, uint32_t bindType);
  ~DESCRIPTOR_INFO_USER() override;

  CriticalSection section;
  ERROR_LIST diag;
};
