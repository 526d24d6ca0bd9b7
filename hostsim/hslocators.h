// The LOB locators of one connection: handles that stand for LOB values the
// host keeps, so that a client reads or writes megabytes in pieces
// (retrieve LOB 0x1816, write LOB 0x1817) instead of inside rows.
//
// A result locator names one cell of one cursor and lives until that
// cursor closes or its statement goes. A parameter locator belongs to a
// statement's marker: the client writes the value into it before the
// execute, and it is emptied after each execution. An output locator
// carries a LOB output of a CALL until the statement runs again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "hostsim/hscodec.h"
#include "hostsim/hstypes.h"

namespace hostsim {

// SQLCODEs of the LOB requests.
enum LocatorCode : int32_t {
  kLocatorNotValid = -423,    // 0F001: unknown or expired handle, or another column's
  kOffsetNotValid = -138,     // 22011: a write beyond the value's current end
  kPieceNotValid = -302,      // 22023: the piece's length words disagree
  kPieceTooLong = -404,       // 22001: the value would pass the LOB maximum
};

struct Locator {
  enum class Owner { Result, Parameter, Output } owner = Owner::Result;
  uint16_t statement = 0;
  uint64_t cursor = 0;    // Result: the serial of the cursor that made it
  uint16_t column = 0;    // Result: its 1-based column; Parameter: its 1-based marker
  uint16_t lobType = 0;   // 404 BLOB, 408 CLOB, 412 DBCLOB
  uint16_t ccsid = 0;     // of the bytes; 65535 for BLOB
  uint32_t maxUnits = 0;  // the LOB maximum: bytes, or UTF-16 units of a DBCLOB
  Bytes data;             // the value in host form

  // Characters of the LOB: UTF-16 units of a DBCLOB, bytes otherwise.
  size_t unitBytes() const { return lobType == kTypeDbclob ? 2 : 1; }
  uint64_t units() const { return data.size() / unitBytes(); }
};

class LocatorTable {
 public:
  // A fresh handle, never 0 and never one in use.
  uint32_t add(Locator locator);
  Locator* find(uint32_t handle);
  size_t size() const { return locators_.size(); }

  // The locators of a closed cursor, of a statement that goes, and the
  // values of a statement's parameter locators after an execution.
  void releaseCursor(uint16_t statement, uint64_t cursor);
  void releaseStatement(uint16_t statement);
  void releaseOutputs(uint16_t statement);
  void releaseParameters(uint16_t statement);
  void emptyParameters(uint16_t statement);

 private:
  void releaseIf(const std::function<bool(const Locator&)>& drop);
  std::map<uint32_t, Locator> locators_;
  uint32_t next_ = 0x00010001;
};

// Retrieve LOB: the piece of at most `length` characters from `offset`
// (empty at or past the end). The total is the value's length in
// characters.
Bytes lobPiece(const Locator& locator, uint32_t offset, uint32_t length);

// Write LOB: the piece of `length` characters (its bytes in `data`, in the
// locator's CCSID) replaces the value from `offset` on. Answers 0 or one of
// the codes above, with nothing changed.
int32_t writeLobPiece(Locator& locator, uint32_t offset, uint32_t length, const uint8_t* data, size_t n);

}  // namespace hostsim
