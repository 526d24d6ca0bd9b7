/*
 * Turns error classes and return codes into the message id, both levels of text and the SQLSTATE
 * that a client sees, and SQLite failures into SQLCODEs. mapSqliteError chooses a code and a token
 * from SQLite's numeric code or, where that says too little, from its English wording; hostMessage
 * takes such a pair, finds the code in a constant table and puts the token into that row's
 * patterns. forcedMessage builds on hostMessage and swaps in other texts for a few codes. The
 * tables are constant and results are returned by value, so no call depends on an earlier one.
 */
#include "hostsim/hsmessages.h"

#include <cstdio>
#include <cstdlib>

namespace hostsim {

namespace {

// The text and cause are patterns that go through replaceInsert. The recovery is used as it
// stands, so an &1 written there would reach the client unchanged.
struct SqlMessage {
  int32_t sqlcode;
  const char* sqlstate;
  const char* text;      // &1 is the insert; "&1" alone: SQLite's message
  const char* cause;
  const char* recovery;
};

// The SQLCODEs this host returns itself; faults may force any other.
constexpr SqlMessage kSqlMessages[] = {
    {-84, "42612", "SQL statement not allowed.", "The statement &1 cannot be run this way.",
     "Prepare and run the statement, or use a statement the host serves."},
    {-101, "54001", "&1", "The statement is too long or too complex.", "Simplify the statement."},
    {-104, "42601", "Token &1 was not valid.", "A syntax error was detected at token &1.",
     "Correct the statement and try the request again."},
    {-107, "42622", "The name &1 is too long.", "The name &1 is not a library name of at most 10 characters.",
     "Use a shorter name."},
    {-117, "42802", "&1", "The number of values does not match the number of columns.",
     "Give one value for each column."},
    {-138, "22011", "Argument &1 of LOB write not valid.", "The offset is beyond the current end of the LOB value.",
     "Write the value from its start or from its current end."},
    {-180, "22007", "Syntax of date, time, or timestamp value not valid.",
     "The string &1 is not a valid date, time or timestamp in the format of the connection.",
     "Correct the value and try the request again."},
    {-203, "42702", "&1", "A column name is ambiguous.", "Qualify the column name."},
    {-204, "42704", "&1 not found.", "&1 was not found.", "Name an existing object, then try the request again."},
    {-206, "42703", "Column &1 not in specified tables.", "&1 is not a column of the tables of the statement.",
     "Correct the column name."},
    {-302, "22023", "Conversion error on host variable or parameter &1.",
     "The value of &1 is not valid for its type or does not fit its description.",
     "Correct the value or its description."},
    {-313, "07001", "Number of host variables not valid.",
     "The parameter data of &1 does not fit its marker descriptor, or there is none.",
     "Send a marker descriptor with one field for each parameter marker."},
    {-404, "22001", "Value for column or variable &1 too long.", "The value of &1 is longer than its column.",
     "Shorten the value."},
    {-407, "23502", "Null values not allowed in column &1.", "Column &1 cannot hold the null value.",
     "Give a value for the column."},
    {-408, "42821", "&1", "A value is not compatible with its column.", "Give a value of the column's type."},
    {-423, "0F001", "Locator &1 not valid.",
     "The locator &1 is not known, its cursor was closed, or it belongs to another column.",
     "Use a locator of an open cursor or of the statement's parameters."},
    {-440, "42884", "&1", "No function of that name and those arguments was found.",
     "Name an existing function."},
    {-426, "2D528", "Dynamic COMMIT not valid.",
     "The unit of work is a branch of a global transaction, which its transaction manager ends.",
     "End the branch through its transaction manager."},
    {-427, "2D529", "Dynamic ROLLBACK not valid.",
     "The unit of work is a branch of a global transaction, which its transaction manager ends.",
     "End the branch through its transaction manager."},
    {-501, "24501", "Cursor &1 not open.", "The cursor &1 is not open.", "Open the cursor first."},
    {-502, "24502", "Cursor &1 already open.", "The cursor &1 is already open.", "Close the cursor first."},
    {-508, "24504", "Cursor &1 not positioned on a row.", "The cursor &1 does not stand on a row.",
     "Fetch a row before the positioned statement."},
    {-514, "26501", "Prepared statement &1 not found.", "The statement &1 has not been prepared.",
     "Prepare the statement first."},
    {-530, "23503", "&1", "A foreign key value has no parent row.", "Give a value that the parent table holds."},
    {-545, "23513", "&1", "A check constraint is not met.", "Give a value that meets the constraint."},
    {-601, "42710", "&1 already exists.", "An object named &1 already exists.", "Use another name."},
    {-666, "57005", "Processing of the SQL statement ended.",
     "The query timeout of the statement ran out before the request ended.",
     "Raise the query timeout or simplify the statement."},
    {-802, "22003", "Data conversion or data mapping error.", "A value of &1 is out of the range of its type.",
     "Correct the value."},
    {-803, "23505", "Duplicate key value specified.", "A unique index or constraint already holds the value.",
     "Change the value."},
    {-901, "58004", "SQL system error.", "The host could not run the statement: &1.", "See the cause."},
    {-913, "57033", "Row or object &1 in use.", "The object is held by another job: &1.",
     "Try the request again later."},
    {-950, "42705", "Relational database &1 not in relational database directory.",
     "This host serves one relational database; &1 is not it.", "Name the host's relational database."},
    {-952, "57014", "Processing of the SQL statement ended.",
     "The request was cancelled from another session&1.", "Run the request again if needed."},
    {100, "02000", "Row not found.", "No row met the request&1.", "None."},
    {700, "02000", "Cursor closed at end of data.", "The last block of rows of the cursor was sent.", "None."},
};

// Texts of forced errors, as the first host version gave them.
struct ForcedText {
  int32_t sqlcode;
  const char* text;
  // This is a printf format that gets exactly one string argument, so a literal percent sign must
  // be doubled and a second conversion would read an argument that is not passed.
  const char* help;  // %s: what the error is about
};
// A row here replaces only the two texts; the id and the SQLSTATE of the same code still come from
// kSqlMessages.
constexpr ForcedText kForcedTexts[] = {
    {-84, "SQL statement not allowed.",
     "Cause: the host cannot run this statement yet: %s. Recovery: use a statement the host serves."},
    {-104, "Token not valid in the statement.",
     "Cause: the statement could not be read: %s. Recovery: correct the statement and try again."},
    {-204, "Object not found.", "Cause: the object %s was not found. Recovery: name an existing object."},
    {-952, "Processing of the SQL statement ended.",
     "Cause: the request was cancelled from another session (%s). Recovery: run the request again if needed."},
    {100, "Row not found.", "Cause: no row met the request (%s)."},
};

// Works in one pass over the pattern, so an &1 that happens to be inside the insert is not
// expanded again. The pattern "&1 already exists." with the insert T1 gives "T1 already exists."
std::string replaceInsert(const char* pattern, const std::string& insert) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    // Looking one character ahead stays within the string, because p[0] is not the terminator
    // here; a lone & at the end is copied like other text.
    if (p[0] == '&' && p[1] == '1') {
      out += insert;
      // Steps onto the 1, which the loop's own increment then passes.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The sign is dropped and the id keeps seven characters: -204 gives SQL0204, 100 gives SQL0100,
// and -20000 takes the shorter prefix and gives SQ20000.
std::string sqlMessageId(int32_t sqlcode) {
  char buf[16];
  // Widened before the sign is dropped, so that with a 64-bit long even the smallest int32_t has a
  // positive counterpart.
  long v = std::labs(static_cast<long>(sqlcode));
  if (v < 10000) std::snprintf(buf, sizeof buf, "SQL%04ld", v);
  else std::snprintf(buf, sizeof buf, "SQ%05ld", v % 100000);
  return buf;
}

// Returns null for a code without a row, which callers have to expect because a fault rule can
// force codes that the table does not hold. The pointer refers to constant data and stays valid.
const SqlMessage* findMessage(int32_t sqlcode) {
  for (const SqlMessage& s : kSqlMessages)
    if (s.sqlcode == sqlcode) return &s;
  return nullptr;
}

std::string secondLevel(const std::string& cause, const std::string& recovery) {
  return "Cause . . . . . :   " + cause + " Recovery  . . . :   " + recovery;
}

}  // namespace

// Classes other than SQL get the ordinary message. An SQLCODE first gets its ordinary message with
// *N as the insert, and the detail appears only if kForcedTexts has a row for the code. A forced
// -913 thus reads "Row or object *N in use." and its detail is dropped.
HostMessage forcedMessage(uint16_t errorClass, int32_t rc, const std::string& detail) {
  if (errorClass != kClassSql) return hostMessage(errorClass, rc, detail);
  HostMessage m = hostMessage(errorClass, rc, "*N");  // the host's value of an insert it does not have
  for (const ForcedText& f : kForcedTexts)
    if (f.sqlcode == rc) {
      char help[512];
      // A long detail is cut here, so the help text has at most 511 characters.
      std::snprintf(help, sizeof help, f.help, detail.c_str());
      m.text = f.text;
      m.help = help;
    }
  return m;
}

// The two fallbacks must agree with those in hostMessage, or a client would get different states
// for the same unknown code. -999 gives 58004; codes from zero up that have no row give 01000.
std::string sqlstateOf(int32_t sqlcode) {
  if (const SqlMessage* s = findMessage(sqlcode)) return s->sqlstate;
  return sqlcode < 0 ? "58004" : "01000";
}

// Only the SQL class sets an SQLSTATE; it stays empty for the others. As an example, class 1 with
// -204 and the detail T1 gives the id SQL0204, the state 42704 and the text "T1 not found."
HostMessage hostMessage(uint16_t errorClass, int32_t rc, const std::string& detail) {
  HostMessage m;
  const std::string& what = detail;
  if (errorClass == kClassSql) {
    m.id = sqlMessageId(rc);
    if (const SqlMessage* s = findMessage(rc)) {
      m.sqlstate = s->sqlstate;
      // -952 and +100 tell what was cancelled or searched, when known.
      std::string causeInsert = rc == -952 || rc == 100 ? (what.empty() ? "" : " (" + what + ")") : what;
      m.text = replaceInsert(s->text, what);
      // Where the pattern is &1 alone, an empty detail leaves no text at all; -530 then reads "SQL
      // error -530."
      if (m.text.empty()) m.text = "SQL error " + std::to_string(rc) + ".";
      // With the detail T1 the cause of 100 reads "No row met the request (T1)."; without a detail
      // the parentheses disappear as well.
      m.help = secondLevel(replaceInsert(s->cause, causeInsert), s->recovery);
      return m;
    }
    // Codes without a row are told apart by sign alone, so -999 becomes "SQL error -999 reported
    // by the host."
    m.sqlstate = rc < 0 ? "58004" : "01000";
    m.text = std::string(rc < 0 ? "SQL error " : "SQL warning ") + std::to_string(rc) + " reported by the host.";
    m.help = secondLevel(what.empty() ? std::string("The host reported this code.") : what + ".", "None.");
    return m;
  }
  // Both numbers are reduced to two digits to keep the id at seven characters: class 3 with -2
  // gives ZHS0302, and class 9 with 8405 gives ZHS0905. Codes of a class that agree in their last
  // two digits therefore share an id.
  char id[16];
  std::snprintf(id, sizeof id, "ZHS%02u%02ld", static_cast<unsigned>(errorClass % 100), std::labs(static_cast<long>(rc)) % 100);
  m.id = id;
  switch (errorClass) {
    case kClassUnknownRequest:
      if (rc == 700 || rc == 701) {
        // The row for 700 must stay in kSqlMessages, since the result is used without a null test.
        // 701 borrows its texts but keeps its own id, ZHS0201.
        const SqlMessage* s = findMessage(700);
        m.text = s->text;
        m.help = secondLevel(s->cause, s->recovery);
        return m;
      }
      m.text = "Request " + what + " is not supported by this host.";
      m.help = secondLevel("The host does not serve this request id on this server.", "None.");
      return m;
    case kClassBadRequest:
      m.text = "Request is not valid: " + what + ".";
      m.help = secondLevel("The request does not follow the datastream format.", "Correct the client.");
      return m;
    case kClassCancel:
      // Only -2 tells of another user's job; every other code of this class reads as a job that
      // was not found.
      m.text = rc == -2 ? "Cancel refused: the job belongs to another user." : "Cancel: no job " + what + ".";
      m.help = secondLevel("The job identity of the cancel request does not name a job this user may cancel.", "None.");
      return m;
    default:
      // The sign-on and protocol classes end here too. Class 8 with code 2 and no detail gives
      // "Error class 8, return code 2."
      m.text = "Error class " + std::to_string(errorClass) + ", return code " + std::to_string(rc) +
               (what.empty() ? std::string() : " (" + what + ")") + ".";
      m.help = secondLevel("The host reported this class and return code.", "None.");
      return m;
  }
}

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The text after `prefix` up to the end, without quotes and a schema of
// SQLite's own (main.).
std::string after(std::string_view message, std::string_view prefix) {
  // A message without the prefix gives an empty string, not the whole message. "no such table:
  // main.T1" gives T1.
  size_t at = message.find(prefix);
  std::string_view rest = at == std::string_view::npos ? std::string_view{} : message.substr(at + prefix.size());
  if (rest.substr(0, 5) == "main.") rest.remove_prefix(5);
  return std::string(rest);
}

// The quoted token of `near "X": syntax error` or `unrecognized token: "X"`.
std::string quoted(std::string_view message) {
  // The first and the last quote delimit the token, so a quote that belongs to it is kept:
  // unrecognized token: ""abc" gives "abc with its opening quote. Fewer than two quotes give an
  // empty string.
  size_t open = message.find('"');
  size_t close = message.rfind('"');
  if (open == std::string_view::npos || close <= open) return {};
  return std::string(message.substr(open + 1, close - open - 1));
}

}  // namespace

// The first match wins, in three stages: the full extended code for constraints, then the primary
// code, then the wording of the message. The token starts out as the whole message, and branches
// that know the object replace it or clear it. The offset is passed on only with -104.
SqlError mapSqliteError(int code, std::string_view message, int offset) {
  SqlError e;
  // The low byte of an extended code is its primary code. 261, a variant of BUSY, gives 5 and so
  // still becomes -913.
  int primary = code & 0xFF;
  e.token = std::string(message);
  switch (code) {
    case 2067: case 1555: e.sqlcode = -803; e.token.clear(); return e;  // UNIQUE, PRIMARY KEY
    case 1299: {  // NOT NULL constraint failed: T.C
      e.sqlcode = -407;
      // The last dot parts the column from its table: "NOT NULL constraint failed: T1.C1" gives
      // C1, the insert that -407 expects. Without a dot the whole name is kept.
      std::string column = after(message, "failed: ");
      size_t dot = column.rfind('.');
      e.token = dot == std::string::npos ? column : column.substr(dot + 1);
      return e;
    }
    case 275: e.sqlcode = -545; return e;  // CHECK
    case 787: e.sqlcode = -530; return e;  // FOREIGN KEY
    default: break;
  }
  switch (primary) {
    case 5: case 6: e.sqlcode = -913; return e;      // BUSY, LOCKED
    // With the token empty, hostMessage leaves out the parentheses in the cause of -952 instead of
    // showing SQLite's own wording there.
    case 9: e.sqlcode = -952; e.token.clear(); return e;  // INTERRUPT
    case 18: e.sqlcode = -101; return e;              // TOOBIG
    case 20: e.sqlcode = -408; return e;              // MISMATCH
    default: break;
  }
  // SQLite reports these errors under a general code, so only its wording tells them apart. The
  // literals must match the library's messages exactly, including case; a message that no longer
  // matches falls through to -901.
  if (contains(message, "syntax error") || contains(message, "unrecognized token")) {
    e.sqlcode = -104;
    e.token = quoted(message);
    e.textOffset = offset;
  } else if (contains(message, "incomplete input")) {
    e.sqlcode = -104;
    // This message quotes no token, so a fixed one fills the insert: "Token <END-OF-STATEMENT> was
    // not valid."
    e.token = "<END-OF-STATEMENT>";
    e.textOffset = offset;
  } else if (contains(message, "no such table: ") || contains(message, "no such view: ")) {
    e.sqlcode = -204;
    e.token = after(message, contains(message, "table") ? "no such table: " : "no such view: ");
  } else if (contains(message, "no such column: ")) {
    e.sqlcode = -206;
    e.token = after(message, "no such column: ");
  } else if (contains(message, "already exists")) {
    e.sqlcode = -601;
    // "table T already exists", "index I already exists"
    std::string_view m = message.substr(0, message.find(" already exists"));
    size_t space = m.rfind(' ');
    e.token = std::string(space == std::string_view::npos ? m : m.substr(space + 1));
  } else if (contains(message, "ambiguous column name")) {
    // The token stays the whole message, because the first-level text of -203 is nothing but the
    // insert. The same holds for -117 and -440 below.
    e.sqlcode = -203;
  } else if (contains(message, "values for") || contains(message, "values were supplied")) {
    e.sqlcode = -117;
  } else if (contains(message, "no such function")) {
    e.sqlcode = -440;
  } else {
    // Whatever was not recognized ends here, and the cause text of -901 then quotes SQLite's
    // message.
    e.sqlcode = -901;
  }
  return e;
}

}  // namespace hostsim
