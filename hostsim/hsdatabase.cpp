/*
 * Gives SQLite the behaviour that the host's SQL expects, and builds and queries databases with
 * it. openSqlConnection sets the connection options and registers the scalar functions;
 * makeSampleDatabase uses such a connection to run the sample statements, translated by the shim,
 * in one transaction. The scalar functions follow one pattern: a null argument gives null, then
 * the arguments are converted, and a date that can't be parsed or a result that isn't finite also
 * gives null. SqliteSchema reads column details from an open connection, while queryJson opens a
 * read-only one of its own, without the host functions.
 */
#include "hostsim/hsdatabase.h"

#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "hostsim/hscatalog.h"
#include "hostsim/hscodec.h"
#include "hostsim/hssample.h"
#include "hostsim/hsvalues.h"
#include "hostsim/hswirelog.h"

namespace hostsim {

namespace {

// --- the host's scalar functions ---------------------------------------------

std::string_view textArg(sqlite3_value* v) {
  // The text must be fetched before its length, because fetching may convert the value to UTF-8
  // and so change the byte count. The view points into SQLite's memory and is meant for use within
  // the current call.
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string_view{};
}

// Implements the SQL rule that null in gives null out. The functions call it before converting,
// since textArg would make a null look like empty text.
bool anyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

bool timestampArg(sqlite3_value* v, Timestamp& ts) { return parseStoredTimestamp(textArg(v), ts); }

// Tries a plain time first and then a full timestamp, from which it takes the time part, so HOUR
// works on both kinds of text.
bool timeArg(sqlite3_value* v, CivilTime& t) {
  Timestamp ts;
  if (parseStoredTime(textArg(v), t)) return true;
  if (!timestampArg(v, ts)) return false;
  t = ts.time;
  return true;
}

// Days since 1970-01-01 of a civil date.
int64_t daysFromCivil(int y, int m, int d) {
  // Counts years from March, which puts the leap day at the end of the year; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The -399 makes the division round down for negative years
  // too.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Days since March 1: April has month index 1, so (153 + 2) / 5 gives the 31 days of March.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves the zero point from 0000-03-01 to 1970-01-01. For that date era is 4, yoe 369 and
  // doy 306, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

int dayOfWeek(const CivilDate& d) {  // 1 Sunday .. 7 Saturday
  int64_t days = daysFromCivil(d.year, d.month, d.day);
  // Day 0 was a Thursday, hence the 4: (0 + 7 + 4) % 7 + 1 is 5. The extra 7 lifts the negative
  // remainder of dates before 1970, so day -1 gives 4, a Wednesday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

int dayOfYear(const CivilDate& d) {
  // Both day numbers come from the same calendar formula, so leap years need no case of their own:
  // December 31, 2024 gives 366.
  return static_cast<int>(daysFromCivil(d.year, d.month, d.day) - daysFromCivil(d.year, 1, 1)) + 1;
}

enum class Part { Year, Month, Day, Hour, Minute, Second, DayOfWeek, DayOfYear, Week, Quarter };

// Each part becomes a function of its own at compile time, which lets the table below hold plain
// function pointers. Hour, minute and second accept a time alone; the other parts need text that
// parses as a timestamp.
template <Part P>
void datePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  if constexpr (P == Part::Hour || P == Part::Minute || P == Part::Second) {
    CivilTime t;
    if (!timeArg(argv[0], t)) return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, P == Part::Hour ? t.hour : P == Part::Minute ? t.minute : t.second);
  } else {
    Timestamp ts;
    if (!timestampArg(argv[0], ts)) return sqlite3_result_null(ctx);
    const CivilDate& d = ts.date;
    int v = 0;
    switch (P) {
      case Part::Year: v = d.year; break;
      case Part::Month: v = d.month; break;
      case Part::Day: v = d.day; break;
      case Part::DayOfWeek: v = dayOfWeek(d); break;
      case Part::DayOfYear: v = dayOfYear(d); break;
      // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
      case Part::Quarter: v = (d.month - 1) / 3 + 1; break;
      case Part::Week: {
        CivilDate jan1{d.year, 1, 1};
        // Week 1 holds January 1, and a new week begins on Sunday. 2024 began on a Monday (2), so
        // January 6 gives (6 + 2 - 2) / 7 + 1 = 1 and Sunday the 7th gives 2.
        v = (dayOfYear(d) + dayOfWeek(jan1) - 2) / 7 + 1;
        break;
      }
      default: break;
    }
    sqlite3_result_int(ctx, v);
  }
}

void monthName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  static const char* names[] = {"January", "February", "March", "April", "May", "June", "July", "August",
                                "September", "October", "November", "December"};
  Timestamp ts;
  if (anyNull(argc, argv) || !timestampArg(argv[0], ts)) return sqlite3_result_null(ctx);
  // SQLITE_STATIC tells SQLite not to copy or free the text, which is right for literals that last
  // as long as the program.
  sqlite3_result_text(ctx, names[ts.date.month - 1], -1, SQLITE_STATIC);
}

void dayName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  static const char* names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  Timestamp ts;
  if (anyNull(argc, argv) || !timestampArg(argv[0], ts)) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, names[dayOfWeek(ts.date) - 1], -1, SQLITE_STATIC);
}

// Wraps a plain double function as an SQL function. A NaN or infinite result turns into null,
// which is how the functions passed in report an argument outside their domain.
template <double (*F)(double)>
void math1(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  double x = sqlite3_value_double(argv[0]);
  double r = F(x);
  if (!std::isfinite(r)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, r);
}

// Zero and negative arguments give NaN, which math1 turns into null, so LN(0) is null and not an
// error.
double lnOf(double x) { return x > 0 ? std::log(x) : NAN; }
double log10Of(double x) { return x > 0 ? std::log10(x) : NAN; }

void power(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  double r = std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1]));
  // Covers a zero base with a negative exponent, which gives infinity, and a negative base with a
  // fractional exponent, which gives NaN.
  if (!std::isfinite(r)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, r);
}

void pi(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_double(ctx, 3.141592653589793); }

void ceiling(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  // Integers are returned as they are. The route through double would change the result's type and
  // lose digits beyond 2^53.
  if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
  sqlite3_result_double(ctx, std::ceil(sqlite3_value_double(argv[0])));
}

void truncateTo(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  int n = sqlite3_value_int(argv[1]);
  // An integer has no decimals to cut, so it passes unchanged unless n is negative.
  if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER && n >= 0)
    return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
  double x = sqlite3_value_double(argv[0]);
  // A negative n cuts digits left of the decimal point: for 1234 and -2 the scale is 0.01, 12.34
  // is cut to 12, and the result is 1200 as a double. trunc goes toward zero, so -1.29 with n = 1
  // gives -1.2.
  double scale = std::pow(10.0, n);
  sqlite3_result_double(ctx, std::trunc(x * scale) / scale);
}

// Uses ICU for the full Unicode mapping, where SQLite's built-in upper and lower change ASCII
// letters only.
template <bool Upper>
void changeCase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const UChar* s = static_cast<const UChar*>(sqlite3_value_text16(argv[0]));
  // The size comes in bytes, and ICU counts 16-bit units. It is read after the text because that
  // call may convert the value to UTF-16.
  int32_t n = sqlite3_value_bytes16(argv[0]) / 2;
  // Leaves room to grow, since a case change can lengthen text: one ß becomes SS. If the room is
  // still too small, ICU reports a failure and the argument is returned unchanged.
  std::u16string out(static_cast<size_t>(n) * 2 + 8, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = Upper ? u_strToUpper(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), s, n, "", &err)
                      : u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), s, n, "", &err);
  if (U_FAILURE(err)) return sqlite3_result_value(ctx, argv[0]);
  sqlite3_result_text16(ctx, out.data(), len * 2, SQLITE_TRANSIENT);
}

// Byte offset of the character after the first `chars` characters.
size_t charsToBytes(std::string_view s, int64_t chars) {
  // Each round steps over a lead byte and the continuation bytes (10xxxxxx) after it, so a cut at
  // the result doesn't split a character. In "aé", one character ends at byte 1 and two at byte 3.
  // A count past the end gives the full size.
  size_t i = 0;
  for (int64_t c = 0; c < chars && i < s.size(); ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// Counts the bytes that begin a character by leaving out the continuation bytes, so é with its two
// bytes counts as one.
int64_t charCount(std::string_view s) {
  int64_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void leftOf(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view s = textArg(argv[0]);
  int64_t n = sqlite3_value_int64(argv[1]);
  // n is in characters and the result length in bytes. A negative n counts as 0 and gives empty
  // text.
  size_t b = charsToBytes(s, n < 0 ? 0 : n);
  sqlite3_result_text(ctx, s.data(), static_cast<int>(b), SQLITE_TRANSIENT);
}

void rightOf(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view s = textArg(argv[0]);
  int64_t n = sqlite3_value_int64(argv[1]);
  int64_t total = charCount(s);
  // Skips the characters before the last n: for 'abcde' and 2 that is 5 - 2 = 3, leaving 'de'. An
  // n beyond the length keeps the whole text, and a negative one leaves nothing.
  size_t from = charsToBytes(s, n >= total ? 0 : total - (n < 0 ? 0 : n));
  sqlite3_result_text(ctx, s.data() + from, static_cast<int>(s.size() - from), SQLITE_TRANSIENT);
}

// The text to find comes first, the text to search second.
void locate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view needle = textArg(argv[0]), hay = textArg(argv[1]);
  int64_t start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
  if (start < 1) start = 1;
  size_t from = charsToBytes(hay, start - 1);
  size_t at = hay.find(needle, from);
  // The search runs on bytes, the answer is in characters and starts at 1: 'c' in 'aéc' is found
  // at byte 3, after two characters, and gives 3. The position counts from the beginning of the
  // text even when a start is given; 0 means not found.
  sqlite3_result_int64(ctx, at == std::string_view::npos ? 0 : charCount(hay.substr(0, at)) + 1);
}

void concat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s(textArg(argv[0]));
  s += textArg(argv[1]);
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void space(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  int64_t n = sqlite3_value_int64(argv[0]);
  // The range is tested before the cast to size_t, which would turn a negative count into a huge
  // one.
  if (n < 0 || n > 32740) return sqlite3_result_null(ctx);
  std::string s(static_cast<size_t>(n), ' ');
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void repeat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view s = textArg(argv[0]);
  int64_t n = sqlite3_value_int64(argv[1]);
  // The negative count is tested first because the cast to unsigned would make it huge. The size
  // is reckoned in bytes, not characters.
  if (n < 0 || s.size() * static_cast<uint64_t>(n) > (1u << 24)) return sqlite3_result_null(ctx);
  std::string out;
  for (int64_t k = 0; k < n; ++k) out += s;
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// Reads the clock in local time at each call, so two calls within one statement can differ. The
// table below therefore marks these entries as not deterministic.
template <int Which>  // 0 date, 1 time, 2 timestamp
void now(sqlite3_context* ctx, int, sqlite3_value**) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct, where localtime would share one buffer between threads.
  localtime_r(&t, &local);
  char buf[32];
  const char* format = Which == 0 ? "%Y-%m-%d" : Which == 1 ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S";
  std::strftime(buf, sizeof buf, format, &local);
  sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

// LIKE as the host compares: case-sensitive, with an optional escape
// character (SQLite's own is blind to ASCII case).
void like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  uint32_t escape = 0;
  if (argc == 3) {
    std::string_view e = textArg(argv[2]);
    // The length is counted in characters, so a multi-byte escape such as € is allowed.
    if (e.empty() || charCount(e) != 1) return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
    escape = static_cast<unsigned char>(e[0]);
    if (escape >= 0x80) {
      // Decodes the UTF-8 character to its code point: the lead byte gives the length, the mask
      // strips the length bits, and each further byte adds six bits. For € (E2 82 AC) that is 2,
      // then 0x82, then 0x20AC.
      size_t n = escape >= 0xF0 ? 4 : escape >= 0xE0 ? 3 : 2;
      escape &= 0xFF >> (n + 1);
      for (size_t k = 1; k < n && k < e.size(); ++k) escape = escape << 6 | (static_cast<unsigned char>(e[k]) & 0x3F);
    }
  }
  // SQLite calls "x LIKE y" as like(y, x), so the pattern is argument 0 and the text is argument
  // 1. An escape of 0 stands for none given.
  sqlite3_result_int(ctx, likeMatch(textArg(argv[0]), textArg(argv[1]), escape) ? 1 : 0);
}

// VARCHAR(x, n): the text of x, at most n characters.
void varcharOf(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view s = textArg(argv[0]);
  int64_t n = sqlite3_value_int64(argv[1]);
  // Cuts between characters, not bytes, and a negative n gives empty text. A number is converted
  // to its text first by sqlite3_value_text.
  size_t b = charsToBytes(s, n < 0 ? 0 : n);
  sqlite3_result_text(ctx, s.data(), static_cast<int>(b), SQLITE_TRANSIENT);
}

// SMALLINT(x): x as an integer.
void smallintOf(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  // A fraction is cut toward zero, so 2.9 gives 2.
  sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
}

void database(sqlite3_context* ctx, int, sqlite3_value**) {
  // The string was handed over at registration and belongs to the connection, so it is there for
  // as long as the function can be called.
  const auto* name = static_cast<const std::string*>(sqlite3_user_data(ctx));
  sqlite3_result_text(ctx, name->data(), static_cast<int>(name->size()), SQLITE_TRANSIENT);
}

// `args` is the exact number of arguments, so a name with two forms, such as LOCATE, takes two
// entries. `deterministic` promises SQLite the same result for the same arguments.
struct Function {
  const char* name;
  int args;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  bool deterministic;
};

// The two LIKE entries replace SQLite's own function and with it the LIKE operator. A function
// that reads the clock or other changing state must be entered with false.
constexpr Function kFunctions[] = {
    {"DAY", 1, datePart<Part::Day>, true},
    {"DAYOFMONTH", 1, datePart<Part::Day>, true},
    {"MONTH", 1, datePart<Part::Month>, true},
    {"YEAR", 1, datePart<Part::Year>, true},
    {"HOUR", 1, datePart<Part::Hour>, true},
    {"MINUTE", 1, datePart<Part::Minute>, true},
    {"SECOND", 1, datePart<Part::Second>, true},
    {"DAYOFWEEK", 1, datePart<Part::DayOfWeek>, true},
    {"DAYOFYEAR", 1, datePart<Part::DayOfYear>, true},
    {"WEEK", 1, datePart<Part::Week>, true},
    {"QUARTER", 1, datePart<Part::Quarter>, true},
    {"MONTHNAME", 1, monthName, true},
    {"DAYNAME", 1, dayName, true},
    {"LN", 1, math1<lnOf>, true},
    {"LOG10", 1, math1<log10Of>, true},
    {"POWER", 2, power, true},
    {"PI", 0, pi, true},
    {"CEILING", 1, ceiling, true},
    {"TRUNCATE", 2, truncateTo, true},
    {"UCASE", 1, changeCase<true>, true},
    {"LCASE", 1, changeCase<false>, true},
    {"LEFT", 2, leftOf, true},
    {"RIGHT", 2, rightOf, true},
    {"LOCATE", 2, locate, true},
    {"LOCATE", 3, locate, true},
    {"CONCAT", 2, concat, true},
    {"SPACE", 1, space, true},
    {"REPEAT", 2, repeat, true},
    {"CURDATE", 0, now<0>, false},
    {"CURTIME", 0, now<1>, false},
    {"NOW", 0, now<2>, false},
    {"LIKE", 2, like, true},
    {"LIKE", 3, like, true},
    {"VARCHAR", 2, varcharOf, true},
    {"SMALLINT", 1, smallintOf, true},
};

// SQLite calls this when the function is dropped, at the latest when the connection closes.
void deleteName(void* p) { delete static_cast<std::string*>(p); }

}  // namespace

void registerHostFunctions(sqlite3* db, const std::string& rdbName) {
  for (const Function& f : kFunctions)
    sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), nullptr,
                               f.fn, nullptr, nullptr, nullptr);
  // Gives the connection its own copy of the name, so the caller's string need not outlive it.
  // SQLite takes over the copy and also frees it if the registration fails.
  sqlite3_create_function_v2(db, "DATABASE", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, new std::string(rdbName), database,
                             nullptr, nullptr, deleteName);
}

// The caller owns the returned connection and must close it; on failure the result is null and
// `error` holds the reason.
sqlite3* openSqlConnection(const std::string& path, bool create, const std::string& rdbName, std::string& error) {
  sqlite3* db = nullptr;
  // Without the create flag a missing file is an error. NOMUTEX leaves out SQLite's own locking of
  // the connection, so two threads must not use it at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // It is null only when memory ran out, and closing null does nothing.
    error = "cannot open the database " + path + ": " + (db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close(db);
    return nullptr;
  }
  // Results now carry detailed codes, such as the kind of constraint that failed. Code that wants
  // the basic code must take the low byte.
  sqlite3_extended_result_codes(db, 1);
  // A double-quoted name is a name on the host, never a string.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  char* message = nullptr;
  // WAL lets readers go on while another connection writes. Synchronous off gains speed but can
  // lose data in a power failure. Foreign keys are a setting of the connection, not of the file,
  // so they must be switched on at each open.
  if (sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; PRAGMA foreign_keys = ON;", nullptr,
                   nullptr, &message) != SQLITE_OK) {
    // The message is copied before it is freed, and the connection's own text stands in if there
    // is none.
    error = std::string("cannot set up the database: ") + (message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  registerHostFunctions(db, rdbName);
  return db;
}

// Stops at the first statement that fails and leaves the earlier ones in place, so undoing them is
// up to the caller's transaction.
bool loadSample(sqlite3* db, const ShimContext& ctx, std::string& error) {
  for (const char* statement : sampleStatements()) {
    ShimResult shim = shimStatement(statement, ctx);
    // Any code but 0 counts as a refusal, positive ones included. What runs below is the shim's
    // text, not the original statement.
    if (shim.sqlcode != 0) {
      error = "sample statement refused by the shim: " + std::string(statement);
      return false;
    }
    char* message = nullptr;
    if (sqlite3_exec(db, shim.text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      error = std::string("sample statement failed: ") + (message ? message : "") + ": " + shim.text;
      sqlite3_free(message);
      return false;
    }
  }
  return true;
}

bool makeSampleDatabase(const std::string& path, const ShimContext& ctx, std::string& error) {
  sqlite3* db = openSqlConnection(path, true, ctx.rdbName, error);
  if (!db) return false;
  // If a step fails, the later ones are skipped and COMMIT isn't reached; closing the connection
  // then rolls back what was loaded.
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK && loadSample(db, ctx, error) &&
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  // loadSample writes its own error, but BEGIN and COMMIT don't. The test relies on `error` being
  // empty at the call, and the message must be fetched before the close.
  if (!ok && error.empty()) error = sqlite3_errmsg(db);
  sqlite3_close(db);
  return ok;
}

bool SqliteSchema::columns(const std::string& table, std::vector<ColumnInfo>& out) {
  out.clear();
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", -1, &s,
                         nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(s, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW) {
    ColumnInfo c;
    // Turns a null into empty text, which is what a column without a default has in dflt_value.
    auto text = [&](int i) {
      const unsigned char* t = sqlite3_column_text(s, i);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    c.name = text(0);
    c.declaredType = text(1);
    c.notNull = sqlite3_column_int(s, 2) != 0;
    c.defaultValue = text(3);
    // pk is the column's place in the primary key, counted from 1, so with a key of several
    // columns every one of them is marked.
    c.primaryKey = sqlite3_column_int(s, 4) != 0;
    out.push_back(std::move(c));
  }
  sqlite3_finalize(s);
  return !out.empty();
}

// Returns the rows as an array of arrays without column names, such as [[1,"a"],[2,null]]. When
// the result is false, `json` holds the error text instead.
bool queryJson(const std::string& path, const std::string& sql, std::string& json) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    json = std::string("cannot open the database: ") + (db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close(db);
    return false;
  }
  // Waits up to two seconds for a lock held by another connection before giving up with a busy
  // error.
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* s = nullptr;
  // Text that is empty or just a comment prepares without an error but yields no statement, hence
  // the second test. Of several statements, the first is the one prepared.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK || !s) {
    json = sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  // Refuses a writing statement before its first step, with a message that names the rule.
  if (!sqlite3_stmt_readonly(s)) {
    json = "query runs read-only statements only";
    sqlite3_finalize(s);
    sqlite3_close(db);
    return false;
  }
  std::string out = "[";
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    // `out` begins with "[", so a size above 1 means that a row is already there and needs a comma
    // after it.
    if (out.size() > 1) out += ',';
    out += '[';
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      if (i) out += ',';
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL: out += "null"; break;
        case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(s, i)); break;
        case SQLITE_FLOAT: {
          char buf[40];
          // 17 significant digits are enough to read back the same double; 0.1 prints as
          // 0.10000000000000001.
          std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(s, i));
          // JSON has no infinity or NaN, so such a value becomes null.
          out += std::isfinite(sqlite3_column_double(s, i)) ? buf : "null";
          break;
        }
        case SQLITE_BLOB: {
          const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
          // JSON has no binary type, so a blob becomes a string of hex digits, which the reader
          // can't tell from text.
          out += jsonQuote(hex(b, static_cast<size_t>(sqlite3_column_bytes(s, i))));
          break;
        }
        default: {
          const unsigned char* t = sqlite3_column_text(s, i);
          // The length comes from SQLite instead of a search for a zero byte, so text with an
          // embedded zero is kept whole.
          out += jsonQuote(std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, i))));
        }
      }
    }
    out += ']';
  }
  // The loop also ends on errors such as a lock or a failed expression. The rows gathered so far
  // are then dropped for the message, which must be read before the statement and the connection
  // are closed.
  bool ok = rc == SQLITE_DONE;
  json = ok ? out + "]" : std::string(sqlite3_errmsg(db));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return ok;
}

}  // namespace hostsim
