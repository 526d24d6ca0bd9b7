// The SQL service's descriptive items: data and marker formats (0x380C and
// 0x380D with 64-byte fields, or 0x3812 and 0x3813 with 48-byte entries
// and variable information), extended column information (0x3811), result
// blocks (0x380E), and the request side: the parameter-marker descriptor
// (0x381E) and the parameter data (0x381F) decoded with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/hscodec.h"
#include "hostsim/hstypes.h"

namespace hostsim {

// Reply code points of the SQL service.
enum SqlReplyCodePoint : uint16_t {
  kCpDataFormat = 0x380C,
  kCpMarkerFormat = 0x380D,
  kCpResultData = 0x380E,
  kCpExtendedColumns = 0x3811,
  kCpSxDataFormat = 0x3812,
  kCpSxMarkerFormat = 0x3813,
};

struct FormatContext {
  uint16_t jobCcsid = 37;  // names
  DateTimeFormats formats;  // bytes 14-17
  unsigned level = 71;      // timestamps carry their length and precision from 72
};

constexpr size_t kFieldDescLength = 64;
constexpr size_t kSxFieldDescLength = 48;
constexpr size_t kFormatHead = 22;

// A data format (0x380C, 0x3812) or a marker format (0x380D, 0x3813) of the
// fields, whose record length is the sum of their lengths.
Bytes buildFormat(uint16_t cp, const std::vector<HostField>& fields, const FormatContext& ctx);

// The wire slots at 8 and 10: scale and precision of decimals, the digits
// of DECFLOAT, and from level 72 a timestamp's length and precision.
void formatSlots(const HostField& f, unsigned level, uint16_t& at8, uint16_t& at10);

// What extended column information tells of one result column.
struct ColumnOrigin {
  bool updatable = false;    // a base column of a one-table query not FOR READ ONLY
  bool rowidAlias = false;   // an INTEGER PRIMARY KEY column
  bool lob = false;          // searchable only as 0xF1
  bool expression = true;    // no sub-items
  std::string baseColumn, baseTable, schema, table;
  std::string label;         // the alias of an aliased column, else empty
};
Bytes buildExtendedColumnInfo(const std::vector<ColumnOrigin>& columns, uint16_t jobCcsid);

// The result data item: head, indicators row by row, then the rows. Rows
// are written in place into buffers kept across blocks, so a block costs
// no allocation once the buffers have grown.
class BlockWriter {
 public:
  // An indicator size of 0 (catalog replies without a nullable field)
  // writes no indicators.
  void start(uint16_t columns, uint32_t rowLength, uint16_t indicatorSize = 2);
  // A zeroed row and its indicators (0 each); `commit` keeps it.
  uint8_t* row(int16_t*& indicators);
  void commit() { ++rows_; }
  uint32_t rows() const { return rows_; }
  uint32_t rowLength() const { return rowLength_; }
  size_t itemSize() const;
  // The whole 0x380E item at `out` (itemSize() bytes).
  void write(uint8_t* out) const;
  // The indicators and bytes of a committed row (for the wire log).
  const int16_t* indicatorsOf(uint32_t r) const { return indicators_.data() + size_t{r} * columns_; }
  const uint8_t* rowOf(uint32_t r) const { return data_.data() + size_t{r} * rowLength_; }

 private:
  uint16_t columns_ = 0;
  uint32_t rowLength_ = 0;
  uint32_t rows_ = 0;
  uint16_t indicatorSize_ = 2;
  std::vector<int16_t> indicators_;
  std::vector<uint8_t> data_;
};

// The parameter-marker descriptor 0x381E: u32 token, u32 count, u32 0,
// u32 record length, then count 64-byte fields (offsets from the data
// after the item head).
struct MarkerDescriptor {
  std::vector<HostField> fields;
  std::vector<uint32_t> places;  // offset of each field in a row
  uint32_t recordLength = 0;
};
bool decodeMarkerDescriptor(const uint8_t* data, size_t n, MarkerDescriptor& md, std::string& error);

// The parameter data 0x381F against its descriptor: u32 token, u32 rows,
// u16 count, u16 indicator size 2, u32 0, u32 record length, the
// indicators (0 value, -1 NULL, -5 default, -7 unassigned), the rows.
// False (the host answers -302) when the count or the record length
// disagrees with the descriptor, the size is not (record length + 2 x
// count) x rows + 20, or an indicator is none of the four.
struct ParameterRows {
  uint32_t rows = 0;
  uint16_t count = 0;
  const uint8_t* indicators = nullptr;  // rows x count big-endian i16
  const uint8_t* data = nullptr;        // rows x record length
  int16_t indicator(uint32_t row, uint16_t param) const {
    return static_cast<int16_t>(be16(indicators + (size_t{row} * count + param) * 2));
  }
};
enum ParameterIndicator : int16_t { kIndValue = 0, kIndNull = -1, kIndDefault = -5, kIndUnassigned = -7 };
bool decodeParameterData(const uint8_t* data, size_t n, const MarkerDescriptor& md, ParameterRows& rows,
                         std::string& error);

}  // namespace hostsim
