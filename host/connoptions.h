// Connection options (module odbcconn; the two halves connoptions.cpp and
// connoptions_strings.cpp): the keyword table of the 85 options, the
// options record of one connect attempt (CONNECT_OPTIONS) and its
// validation; the connection string and data source forms of the options
// (parser, data source values, output and browse strings, traces without
// passwords).
//
// A connect attempt fills one CONNECT_OPTIONS: the connection string first
// (parseConnectString), then readAndValidate reads what the string did not
// give from the data source and replaces invalid values by defaults,
// checkRequiredOptions refuses an attempt without a system, then the
// connect sequence carries the options into the CONNECT_INFO
// (applyPostDefaults before sign-on, applyConnectOptions after it;
// host/odbcconn.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/strings.h"
#include "host/optblock.h"
#include "platform/installer.h"

struct ERROR_LIST;

// The rows of connectKeywordTable; a row number is the option's index in
// every per-option array.
enum ConnectRow : uint16_t {
  kRowDsn = 0,
  kRowDriver,
  kRowNewPwd,
  kRowPwd,
  kRowSystem,
  kRowUid,
  kRowDefaultLibraries,
  kRowDefaultPkgLibrary,
  kRowTranslationDll,
  kRowLanguageId,
  kRowSortTable,  // 10
  kRowDefaultPackage,
  kRowQaqqiniLibrary,
  kRowDatabase,
  kRowSqDiagCode,
  kRowQueryStorageLimit,
  kRowClientUserId,
  kRowClientWrkstnName,
  kRowClientApplName,
  kRowClientAcctStr,
  kRowClientProgramId,  // 20
  kRowDescription,
  kRowCommitMode,
  kRowNaming,
  kRowDateFormat,
  kRowDateSeparator,
  kRowTimeFormat,
  kRowTimeSeparator,
  kRowTimestampFormat,
  kRowDecimal,
  kRowExtendedDynamic,  // 30
  kRowAlwaysScrollable,
  kRowRecordBlocking,
  kRowBlockSizeKb,
  kRowForceTranslation,
  kRowLazyClose,
  kRowLibraryView,
  kRowOdbcRemarks,
  kRowConnectionType,
  kRowSortSequence,
  kRowPreFetch,  // 40
  kRowSortWeight,
  kRowSsl,
  kRowSignon,
  kRowExtendedType,
  kRowSearchPattern,
  kRowAllowDataCompression,
  kRowAllowUnsupportedChar,
  kRowBlockFetch,
  kRowConcurrency,
  kRowMaxFieldLength,  // 50
  kRowTrace,
  kRowCcsid,
  kRowTranslationOption,
  kRowUnicodeSql,
  kRowTrueAutoCommit,
  kRowVexSqlStates,
  kRowGraphic,
  kRowAllowProcCalls,
  kRowExtendedColInfo,
  kRowCatalogOptions,  // 60
  kRowCursorSensitivity,
  kRowXaTransactionTimeout,
  kRowXaLockTimeout,
  kRowXaLooselyCoupledSupport,
  kRowHexParserOpt,
  kRowMaximumDecimalPrecision,
  kRowMaximumDecimalScale,
  kRowMinimumDivideScale,
  kRowConvertDateTimeToChar,
  kRowReportDataTypes,  // 70
  kRowDelimitNames,
  kRowQueryOptimizeGoal,
  kRowDecFloatRoundMode,
  kRowMapDecimalFloatDescribe,
  kRowDecfloatErrorOption,
  kRowQueryTimeout,
  kRowConcurrentAccessResolution,
  kRowXmlCurrentImplicitParse,
  kRowXmlDeclarationFormat,
  kRowTst,  // 80: a second keyword for kRowTimestampFormat
  kRowDebug,
  kRowConvertLiterals,
  kRowNoAdoptAuthority,
  kRowDbcsNoTruncErr,
  kConnectRowCount  // 85
};

// What a row holds: text, a number copied into the option block (16 or 32
// bits wide), the translation option, or a derived number that steers
// other options and stays in the record.
enum class OptionKind : uint32_t { Text = 0, Number16 = 1, Number32 = 2, TranslationOption = 3, Derived = 4 };

// The hash of a row without a keyword or without a data source value.
constexpr uint32_t kNoKeywordHash = 0xFFFFFFFFu;

// The hash under which keywords are matched; the caller lower-cases the
// text. Keywords are told apart by this hash alone.
constexpr uint32_t keywordHash(std::string_view lowered) {
  uint32_t h = 0;
  for (char ch : lowered) h = ((h & 0xFC000000u) ^ (h << 6)) ^ static_cast<unsigned char>(ch);
  return h;
}

struct CONNECT_KEYWORD {
  const char* keyword;  // connection-string keyword; null for data-source-only rows
  uint64_t keywordLength;
  uint32_t keywordHash;  // of the lower-cased keyword, kNoKeywordHash when none
  const char* dsnName;   // data source value name; "" when none
  uint32_t dsnNameLength;
  uint32_t dsnNameHash;  // of the lower-cased name, kNoKeywordHash when none
  int32_t minimum;       // numbers are compared as unsigned 32-bit values:
  int32_t maximum;       // a maximum of -1 means no upper bound
  int32_t defaultValue;
  OptionKind kind;
  // The option block member the row fills (Number16 / Number32 rows only).
  uint16_t CONNECT_OPTION_BLOCK::*field16;
  uint32_t CONNECT_OPTION_BLOCK::*field32;
  uint16_t optionsField;  // the CONNECT_OPTIONS field: the row itself, except TST
  uint32_t capacity;      // of the field, in characters (UTF-16 units)
  uint32_t reserved;

  bool hasKeyword() const { return keyword != nullptr; }
  bool hasDsnName() const { return dsnNameLength != 0; }
  bool isNumeric() const { return kind != OptionKind::Text; }
};

extern const CONNECT_KEYWORD connectKeywordTable[kConnectRowCount];

// The first row whose keyword or data source value name has this hash;
// -1 when none.
int findConnectRow(uint32_t hash);

// UTF-16 units of UTF-8 option text (the measure of a row's capacity),
// and the bytes of its longest prefix of at most maxUnits units that ends
// on a whole character (a sequence cut off at the end is dropped).
size_t optionTextUnits(const char* text, size_t bytes);
size_t optionTextPrefix(const char* text, size_t bytes, size_t maxUnits);

// Text bytes of all option fields together (each holds 3 bytes per UTF-16
// unit of its capacity, plus a terminator).
constexpr size_t kConnectOptionStorageBytes = 18637;

// The options of one connect attempt (and of one use of data source setup).
struct CONNECT_OPTIONS {
  CONNECT_OPTIONS();
  // The passwords are wiped when the record goes.
  ~CONNECT_OPTIONS();
  CONNECT_OPTIONS(const CONNECT_OPTIONS&) = delete;
  CONNECT_OPTIONS& operator=(const CONNECT_OPTIONS&) = delete;

  // The text field of a row (TST shares the field of TSFT).
  BoundedStr& field(size_t row) { return fields_[connectKeywordTable[row].optionsField]; }
  const BoundedStr& field(size_t row) const { return fields_[connectKeywordTable[row].optionsField]; }

  // The row's text read as a number the way atoi reads it: blanks, a sign
  // and the leading digits, 0 when there are none; an unsigned 32-bit value
  // keeps its bits (4294967295 reads as -1). Validation treats a number
  // wider than 32 bits as invalid.
  int32_t number(size_t row) const;
  // Writes the decimal text of a number into the row's field.
  void setNumber(size_t row, int64_t value);

  // Stores a value the application gave (connection string or connect
  // arguments) and marks it given; trailing blanks are cut first. A value
  // longer than the row's capacity is refused with 30119, leaving the
  // field as it was.
  uint32_t setGiven(size_t row, const char* value, size_t length);

  // One keyword=value pair of a connection string: the first occurrence of
  // a row wins; an empty value or an unknown keyword is ignored. 0 or 30119.
  uint32_t setFromConnectString(uint32_t hash, const char* value, size_t length);

  // Reads what was not given from the data source, replaces invalid values
  // by their defaults (traced, marked changed) and derives the dependent
  // settings. Afterwards every numeric field is within its row's bounds.
  // The data source's section is read afresh, once, for all of it.
  void readAndValidate();

  // The section of the data source the DSN field names, as read for this
  // record: read at the first question (or by readAndValidate), forgotten
  // when a value of the record is written into the data source. Every value
  // a connect reads from the data source comes from here.
  const DataSourceSection& dataSourceValues() const;
  void forgetDataSourceValues() const { dataSource_.clear(); }

  uint8_t given[kConnectRowCount] = {};    // from the connection string or connect arguments
  uint8_t fromDsn[kConnectRowCount] = {};  // read from the data source
  uint8_t changed[kConnectRowCount] = {};  // replaced because invalid

 private:
  // A field over storage of the record itself.
  class OptionText : public BoundedStr {
   public:
    OptionText(char* storage, uint64_t capacity) : BoundedStr(storage, capacity) {}
  };

  template <size_t... Row>
  explicit CONNECT_OPTIONS(std::index_sequence<Row...>);

  char storage_[kConnectOptionStorageBytes];
  OptionText fields_[kConnectRowCount];
  mutable DataSourceSection dataSource_;
};

// Rewrites DefaultLibraries: names separated by single blanks, commas and
// runs of blanks outside double quotes collapsed, blanks inside quotes
// dropped, a leading comma (no default schema) kept.
void normalizeLibraryList(CONNECT_OPTIONS& options);

// 0, 30188 (no system name) or 30191 (sort sequence 3 without a sort
// table); the caller posts the number.
uint32_t checkRequiredOptions(const CONNECT_OPTIONS& options);


// ---------------------------------------------------------------------------
// Connection strings and data source values
// ---------------------------------------------------------------------------

// Parses keyword=value pairs separated by ';' into the record. Braces and
// double quotes after a separator are dropped but protect neither '=' nor
// ';'. 0, 30027, 30119 or 30137; the caller posts a non-zero result. The
// text ends at a NUL within length; an empty string selects the data
// source "Default".
uint32_t parseConnectString(CONNECT_OPTIONS& options, const char* text, size_t length);

// Reads one row from the data source named by the record's DSN field (its
// section as dataSourceValues holds it); an absent value leaves the field
// empty and unmarked.
BoundedStr& readOptionFromDsn(CONNECT_OPTIONS& options, size_t row);

// Writes one row's text under the data source (current configuration
// mode); the record's copy of the section is forgotten.
bool writeDsnOption(const CONNECT_OPTIONS& options, size_t row);
// Writes every row a data source keeps (not the name, driver or passwords);
// false at the first value the installer refuses.
bool writeDsnOptions(const CONNECT_OPTIONS& options);

// The output connection string into buffer (size bytes, NUL included);
// answers the full length without the NUL and posts 30002 as a warning on
// diag when it was cut, unless noWarning.
uint64_t buildOutConnectString(const CONNECT_OPTIONS& options, char* buffer, uint64_t size, bool noWarning,
                               ERROR_LIST* diag);
// The keywords an SQLBrowseConnect still needs; answers the full length.
uint64_t buildBrowseResult(const CONNECT_OPTIONS& options, char* buffer, uint64_t size);

// The connection string with the value of every keyword the parser takes
// for a password replaced by "***"; what follows a malformed place is
// hidden too.
void maskConnectString(std::string_view text, std::string& out);
// One detail trace line "connection string: " with the masked text.
void traceConnectString(const char* text, size_t length);
// The option banner of a connect attempt (detail trace only): every row,
// whether it was changed, given or read, its value, and for passwords only
// whether one was set.
void traceConnectBanner(const CONNECT_OPTIONS& options, bool odbc3, bool narrowApplication);

// Where the password of the connect in progress came from, for messages:
// never anything of the password itself.
const char* passwordSource(const CONNECT_OPTIONS* options);
