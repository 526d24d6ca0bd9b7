// Catalog results (module odbccatres): the rows of a catalog-server reply,
// read with every place checked against the items they lie in, and the
// result sets the catalog functions open from rows of their own making.
//
// A catalog-server reply is read once into values; the ODBC rows are then
// laid out by CatalogResult in a block of the driver's own (a data format
// of VARGRAPHIC CCSID 1200, SMALLINT and INTEGER fields and a result-data
// item with 2-byte indicators), held by the statement's first reply
// holder, and fetched like any other block. Text columns are as wide as
// their longest value, so the block stays small.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct HOST_REPLY;
struct RESULT_COLUMN_DEF;
struct STATEMENT_INFO;

// --- Reading a catalog-server reply ------------------------------------------------

struct CatalogField {
  uint16_t hostType = 0;  // even code
  bool nullable = false;
  uint32_t length = 0;  // bytes on the wire
  uint32_t offset = 0;  // in the row
  uint16_t ccsid = 0;
  uint16_t scale = 0;
  uint16_t precision = 0;
};

class CatalogReply {
 public:
  // Reads the reply: class 0 with return code 1, or a reply without result
  // data, has no rows. Otherwise the data format must describe at least
  // `minimumFields` fields, none empty, lying inside its record length, and the result
  // data must hold one column per field, indicators of 0 or 2 bytes and
  // rows of the format's record length inside the item. Answers 0 or 30187
  // (not posted).
  uint32_t read(const HOST_REPLY& reply, uint32_t minimumFields);

  uint32_t rows() const { return rows_; }
  size_t fieldCount() const { return fields_.size(); }
  const CatalogField& field(size_t f) const { return fields_[f]; }

  bool isNull(uint32_t row, size_t f) const;
  // The field's bytes in row `row`.
  const uint8_t* at(uint32_t row, size_t f) const;
  // Text of a CHAR field without its trailing blanks (0x40, and 0x20 or
  // NUL for fields in an ASCII CCSID), or of a VARCHAR field by its
  // length prefix, never beyond the field.
  std::span<const uint8_t> text(uint32_t row, size_t f) const;
  // A 2- or 4-byte big-endian integer field; other lengths read 0.
  int32_t integer(uint32_t row, size_t f) const;
  // The first byte of a field (0 for an empty one).
  uint8_t firstByte(uint32_t row, size_t f) const;

 private:
  std::vector<CatalogField> fields_;
  const uint8_t* result_ = nullptr;
  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  uint32_t indicatorSize_ = 0;
  uint32_t rowLength_ = 0;
  uint64_t rowsAt_ = 0;
};

// --- Building a result -------------------------------------------------------------

// One value: a number, or text kept in the result's text pool.
struct CatalogCell {
  uint32_t textAt = 0;
  uint32_t textUnits = 0;
  int32_t number = 0;
  bool null = true;
};

// A laid-out result: its data format and result-data items.
struct CatalogBlock {
  std::unique_ptr<uint8_t[]> format;
  std::unique_ptr<uint8_t[]> result;
  uint32_t rows = 0;
};

// Opens a laid-out result in the statement's first reply holder (the old
// reply released): the reply owns the block when `owned`, else it only
// points at a block that outlives the result.
uint32_t openCatalogBlock(STATEMENT_INFO& statement, uint16_t kind, std::span<const RESULT_COLUMN_DEF> columns,
                          CatalogBlock& block, bool owned);

// A size a host's row gives, worked into an INTEGER column: a hostile or
// odd value saturates at the column's range rather than overflowing.
inline int32_t saturated(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

class CatalogResult {
 public:
  // One column per row of the table: SQL_SMALLINT columns are 2-byte
  // integers, SQL_INTEGER columns 4-byte ones, every other column text.
  explicit CatalogResult(std::span<const RESULT_COLUMN_DEF> columns);

  // Starts a row with every cell NULL.
  void addRow();
  // Cells of the last row (column numbers from 1).
  void setText(uint32_t column, std::u16string text);
  void setText(uint32_t column, std::u16string_view text) { setText(column, std::u16string(text)); }
  void setNumber(uint32_t column, int32_t value);
  void setNull(uint32_t column);
  size_t rows() const { return columns_.empty() ? 0 : cells_.size() / columns_.size(); }

  // Replaces the statement's first reply with the block of these rows,
  // builds the IRD from it, applies the column table and opens the result
  // of `kind` (state 5, the row count valid). Answers 0 or the number
  // posted (30027, 30187).
  uint32_t open(STATEMENT_INFO& statement, uint16_t kind);
  // Lays the rows out without opening them; 30027 or 30187 (not posted).
  uint32_t build(CatalogBlock* block) const;

 private:
  std::span<const RESULT_COLUMN_DEF> columns_;
  // Row by row, a cell per column.
  std::vector<CatalogCell> cells_;
  std::u16string texts_;
};

// Host text in the job CCSID as UTF-16 (text that cannot be converted
// gives the empty text).
std::u16string hostTextToWide(STATEMENT_INFO& statement, std::span<const uint8_t> text);
// Host text in a CCSID of its own (0 or the job's: the job CCSID).
std::u16string hostTextToWide(STATEMENT_INFO& statement, std::span<const uint8_t> text, uint16_t ccsid);
// Client text (the catalog arguments' code page) as UTF-16.
std::u16string clientTextToWide(std::string_view text);
