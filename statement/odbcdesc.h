// Descriptor records.
#pragma once

#include <cstdint>
#include <memory>

#include "core/strings.h"
#include "platform/zelcore_conv.h"

struct DESCRIPTOR_INFO;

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

// Deletes every record with what it owns and leaves the array empty.
void releaseRecords(DESCRIPTOR_INFO* descriptor);
