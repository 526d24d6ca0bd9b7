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
#include "host/optblock.h"
#include "platform/xlate.h"
#include "platform/zelcore_convaux.h"

struct CONV_CONTEXT {
  // The list messages go to; none: the routines only answer. The records
  // posted carry the position, and the messages about one value name its
  // column or parameter.
  ERROR_LIST* diag = nullptr;
  DIAG_POSITION position;

  // The connection's option block (none: the defaults of a connection
  // that has not connected).
  const CONNECT_OPTION_BLOCK* options = nullptr;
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
