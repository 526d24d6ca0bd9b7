// What a conversion routine reaches besides its value and its records:
// the list it posts on with the place of the value being converted, the
// connection options and attributes that shape values, the statement's own
// formats and code page, its collector of converter messages and the
// translation library.
//
// Statement processing builds one for each pass over a statement's values
// (conversionContext, statement/stmtinfo.h) and sets the row and column
// before each value; tests and fuzzing build their own. A context left as
// it is constructed posts nothing and holds the values of a connection that
// has not connected.
#pragma once

#include <cstdint>
#include <memory>

#include "core/odbcerr.h"
#include "platform/xlate.h"
#include "platform/zelcore_convaux.h"

// The connection options conversions read, under their option-block names.
struct CONV_OPTIONS {
  uint32_t debug = 0;  // bits that change single conversion rules
  uint16_t dateFormat = 5;
  uint16_t dateSeparator = 1;
  uint16_t timeFormat = 0;
  uint16_t timeSeparator = 0;
  uint16_t timestampFormat = 0;
  uint16_t decimal = 0;  // 1: decimal comma
  uint16_t decFloatRoundMode = 0;
  uint16_t mapDecimalFloatDescribe = 1;
  uint16_t allowUnsupportedChar = 0;
  uint16_t dbcsNoTruncErr = 0;
};

struct CONV_CONTEXT {
  // The list messages go to; none: the routines only answer. The records
  // posted carry the position, and the messages about one value name its
  // column or parameter.
  ERROR_LIST* diag = nullptr;
  DIAG_POSITION position;

  CONV_OPTIONS options;
  // Connection attributes: fetches of CHAR fields cut trailing blanks
  // (2109); the XML declaration format (2145), whose bit 0 drops a UTF-16
  // byte-order mark from fetched XML text; the translation option.
  uint8_t trimTrailingBlanks = 0;
  uint32_t xmlDeclaration = 0;
  uint32_t translateOption = 0;

  // The statement's: the formats its host DATE and TIME values come in (the
  // connection's, or those the result's data format names), its client code
  // page (0: the process's), and the collector its converters report
  // substituted characters to (none: no collector).
  uint16_t hostDateFormat = 5;
  uint16_t hostTimeFormat = 0;
  uint32_t clientCodePage = 0;
  ConversionCollectorOwner* collector = nullptr;

  // The connection's translation library, held for the pass so that an
  // unload on another thread cannot pull it away meanwhile.
  std::shared_ptr<TranslationLibrary> translation;
};
