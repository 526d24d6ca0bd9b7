// CALL: a procedure of the registry prepared with a marker format of its
// markers, run by execute or execute immediate (its body on SQLite, or a
// built-in), its output values sent as one row of result data, and its
// result sets kept on the statement for the opens that follow.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hostsim/hsprocs.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"

namespace hostsim {

namespace {

constexpr uint16_t kCpSensitivity = 0x380D;
constexpr uint16_t kCpCursorName = 0x380B;

// Modes other than Out and InOut, In among them, fall to the default and get 0xF0.
uint8_t directionOf(ParameterMode m) {
  switch (m) {
    case ParameterMode::Out: return 0xF1;
    case ParameterMode::InOut: return 0xF2;
    default: return 0xF0;
  }
}

// Compares byte by byte without regard to case, so :total in a body finds a parameter named TOTAL.
// The casts are needed because toupper is undefined for negative values, which bytes above 0x7F
// have where char is signed.
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the BindValue may change while
// the statement lives. An empty text or blob is bound with length zero and stays distinct from
// NULL.
void bindValue(sqlite3_stmt* s, int index, const BindValue& v) {
  switch (v.kind) {
    case BindValue::Integer: sqlite3_bind_int64(s, index, v.integer); break;
    case BindValue::Real: sqlite3_bind_double(s, index, v.real); break;
    case BindValue::Text: sqlite3_bind_text(s, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT); break;
    case BindValue::Blob: sqlite3_bind_blob(s, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_bind_null(s, index); break;
  }
}

// A procedure run: its parameters' values and what the body gives back.
struct Run {
  Exchange& ex;
  Statement& st;
  const Procedure& procedure;
  // For a procedure body this is the caller's vector, one entry per parameter: Set steps write
  // into it, and executeCall builds the output row from it afterwards.
  std::vector<BindValue>& values;
  std::vector<ResultSet> sets;
  // Stays 0 unless the body reaches a Return step. A built-in is not handed the Run, so its calls
  // report 0 as well.
  int32_t returnValue = 0;
};

// The text of a step (or of a literal argument) prepared on SQLite with
// the parameters bound by name; null with the failure posted.
sqlite3_stmt* prepareStep(Run& run, const std::string& text, ShimResult& shim) {
  Exchange& ex = run.ex;
  // The shim result belongs to the caller because a failure while stepping is reported with it
  // too, after this function has returned.
  shim = shimStatement(text, shimContextOf(ex));
  if (shim.sqlcode) {
    sqlError(ex, shim.sqlcode, shim.errorToken);
    return nullptr;
  }
  switch (shim.kind) {
    case StatementKind::Call: case StatementKind::SetIsolation: case StatementKind::HostCommand:
    case StatementKind::Connect: case StatementKind::Commit: case StatementKind::Rollback:
      sqlError(ex, -84, text.substr(0, 60));  // a body runs SQL on the database only
      return nullptr;
    default: break;
  }
  if (!refreshCatalogViews(ex, shim)) return nullptr;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(sqlOf(ex).db(), shim.text.c_str(), static_cast<int>(shim.text.size()), &s, nullptr) !=
      SQLITE_OK) {
    sqliteError(ex, &run.st, text, &shim);
    return nullptr;
  }
  // SQLite reports success with a null statement for text that holds nothing but spaces or
  // comments, so that case needs its own error.
  if (!s) {
    sqlError(ex, -104, "<END-OF-STATEMENT>");
    return nullptr;
  }
  // SQLite numbers parameters from 1 and gives a name used twice a single number, so one bind
  // serves its repeated uses.
  int n = sqlite3_bind_parameter_count(s);
  for (int i = 1; i <= n; ++i) {
    const char* name = sqlite3_bind_parameter_name(s, i);
    // A plain ? has no name, and ?1, @x or $x begin with another character; these end in -313. The
    // statement is finalized here and on the next error path because the caller gets null and
    // could not release it.
    if (!name || name[0] != ':') {
      sqlite3_finalize(s);
      sqlError(ex, -313, run.procedure.qualifiedName());  // a body names its parameters, it has no markers
      return nullptr;
    }
    size_t k = 0;
    while (k < run.procedure.parameters.size() && !sameName(run.procedure.parameters[k].name, name + 1)) ++k;
    if (k == run.procedure.parameters.size()) {
      sqlite3_finalize(s);
      sqlError(ex, -206, name + 1);
      return nullptr;
    }
    // Binds the parameter's current value, so a step sees what earlier Set steps stored.
    bindValue(s, i, run.values[k]);
  }
  return s;
}

// SELECT <expression>: its value, NULL when it has no row.
bool scalar(Run& run, const std::string& expression, BindValue& out) {
  ShimResult shim;
  sqlite3_stmt* s = prepareStep(run, "SELECT " + expression, shim);
  if (!s) return false;
  out = BindValue{};
  int rc = sqlite3_step(s);
  // A single step is taken: the first row's first column is the value, and further rows are
  // ignored.
  if (rc == SQLITE_ROW) out = storedValue(s, 0);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    sqliteError(run.ex, &run.st, expression, &shim);
    sqlite3_finalize(s);
    return false;
  }
  sqlite3_finalize(s);
  return true;
}

// Steps to the end and drops the rows, since a statement that yields rows has not finished until
// SQLite answers SQLITE_DONE.
bool execStep(Run& run, const std::string& text) {
  ShimResult shim;
  sqlite3_stmt* s = prepareStep(run, text, shim);
  if (!s) return false;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  // Asked while the statement still exists and before the outcome is tested, so a write that
  // failed is noted too.
  if (!sqlite3_stmt_readonly(s)) noteWrite(run.ex);
  bool ok = rc == SQLITE_DONE;
  if (!ok) sqliteError(run.ex, &run.st, text, &shim);
  sqlite3_finalize(s);
  return ok;
}

// Reads the whole set into memory, so its SQLite statement is finished before the next step runs
// and later opens read the copy. The set joins run.sets after its last row; a failure halfway
// discards the rows read so far.
bool resultStep(Run& run, const std::string& text) {
  ShimResult shim;
  sqlite3_stmt* s = prepareStep(run, text, shim);
  if (!s) return false;
  ResultSet set;
  describeResult(run.ex, s, shim, set.columns, nullptr);
  int rc;
  int n = static_cast<int>(set.columns.size());
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::vector<BindValue> row;
    row.reserve(set.columns.size());
    for (int j = 0; j < n; ++j) row.push_back(storedValue(s, j));
    set.rows.push_back(std::move(row));
  }
  bool ok = rc == SQLITE_DONE;
  if (!ok) sqliteError(run.ex, &run.st, text, &shim);
  sqlite3_finalize(s);
  if (ok) run.sets.push_back(std::move(set));
  return ok;
}

// Truncates toward zero and clamps: text "12.7" gives 12, 3000000000 gives 2147483647, and Null or
// a blob gives 0. Infinities and NaN are taken out first, and the clamps precede the cast because
// casting a double outside the int32_t range is undefined.
int32_t integerOf(const BindValue& v) {
  double d = 0;
  switch (v.kind) {
    case BindValue::Integer: d = static_cast<double>(v.integer); break;
    case BindValue::Real: d = v.real; break;
    case BindValue::Text: d = std::strtod(v.text.c_str(), nullptr); break;
    default: return 0;
  }
  if (!std::isfinite(d)) return 0;
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// The body's steps in order; false when one failed or signalled an error.
bool runSteps(Run& run) {
  Exchange& ex = run.ex;
  for (const ProcedureStep& step : run.procedure.steps) {
    switch (step.kind) {
      case ProcedureStep::Kind::Set: {
        BindValue v;
        if (!scalar(run, step.text, v)) return false;
        for (size_t k = 0; k < run.procedure.parameters.size(); ++k)
          if (run.procedure.parameters[k].name == step.target) run.values[k] = v;
        break;
      }
      case ProcedureStep::Kind::Exec:
        if (!execStep(run, step.text)) return false;
        break;
      case ProcedureStep::Kind::Result:
        if (!resultStep(run, step.text)) return false;
        break;
      case ProcedureStep::Kind::Return: {
        BindValue v;
        if (!scalar(run, step.text, v)) return false;
        run.returnValue = integerOf(v);
        // Return ends the body with success; later steps do not run.
        return true;
      }
      case ProcedureStep::Kind::Signal:
        sqlError(ex, step.sqlcode, step.text.substr(0, 70));
        ex.messageText = step.text;
        if (step.sqlcode < 0) return false;
        break;  // a warning: the body goes on
    }
  }
  return true;
}

// Runs the procedure with the parameters' values; false with the failure
// posted. The result sets, at most as many as the procedure declares, stay
// on the statement.
bool runProcedure(Exchange& ex, Statement& st, const Procedure& p, std::vector<BindValue>& values) {
  if (!ensureTransaction(ex, &st)) return false;
  Run run{ex, st, p, values, {}, 0};
  JsonObject e;
  e.str("event", "call").num("statement", st.id).str("procedure", p.qualifiedName());
  bool ok = p.builtin != BuiltinProcedure::None ? runBuiltin(ex, p, values, run.sets) : runSteps(run);
  // Surplus sets are dropped from the end: a body that made three under a declared limit of two
  // keeps the first two, and the event records sets_dropped 1.
  if (run.sets.size() > p.resultSets) {
    e.num("sets_dropped", static_cast<int64_t>(run.sets.size() - p.resultSets));
    run.sets.resize(p.resultSets);
  }
  e.boolean("ok", ok).num("return_value", run.returnValue).num("result_sets", static_cast<int64_t>(run.sets.size()));
  // Written before the failure return, so a failed run is logged as well, with ok false.
  event(ex, e);
  if (!ok) return false;
  ex.errd[0] = run.returnValue;
  ex.errd[1] = static_cast<int32_t>(run.sets.size());
  st.pendingSets.assign(std::make_move_iterator(run.sets.begin()), std::make_move_iterator(run.sets.end()));
  st.callSets = true;
  return true;
}

// The procedure a CALL names, with its arguments; null with -204 posted
// for an unknown procedure or a wrong number of arguments.
std::shared_ptr<CallPlan> planOf(Exchange& ex, const std::string& text) {
  CallText call;
  std::string token;
  if (!parseCallText(text, call, token)) {
    sqlError(ex, -104, token);
    return nullptr;
  }
  std::string library = call.library.empty() ? ex.session.server().config().library : call.library;
  // The shared pointer keeps the registry alive while p points into it. The plan then copies the
  // procedure and no longer depends on the registry.
  std::shared_ptr<const ProcedureRegistry> registry = ex.session.server().procedures();
  const Procedure* p = registry->find(library, call.name);
  // Past this test arguments and parameters are equal in number, which lets the other functions
  // use one index for both.
  if (!p || p->parameters.size() != call.arguments.size()) {
    sqlError(ex, -204, library + "." + call.name);
    return nullptr;
  }
  auto plan = std::make_shared<CallPlan>();
  plan->procedure = *p;
  plan->arguments = std::move(call.arguments);
  // Markers are numbered from left to right and literals get -1: CALL P(?, 5, ?) yields 0, -1, 1.
  int markers = 0;
  for (const CallArgument& a : plan->arguments) plan->markerOf.push_back(a.marker ? markers++ : -1);
  return plan;
}

// The values of the literal arguments; the markers' come from the
// parameter data.
bool literalValues(Exchange& ex, Statement& st, const CallPlan& plan, std::vector<BindValue>& values) {
  values.assign(plan.procedure.parameters.size(), BindValue{});
  std::vector<BindValue> none;
  for (size_t i = 0; i < plan.arguments.size(); ++i) {
    if (plan.arguments[i].marker || plan.procedure.parameters[i].mode == ParameterMode::Out) continue;
    // With an empty parameter list, a :name inside a literal argument fails in prepareStep with
    // -206.
    Procedure bare;  // literals name no parameters
    Run run{ex, st, bare, none, {}, 0};
    if (!scalar(run, plan.arguments[i].text, values[i])) return false;
  }
  return true;
}

// One row of result data with the output values at their descriptor
// places, for a request that asks for it.
bool addOutputRow(Exchange& ex, Statement& st, const CallPlan& plan, const std::vector<BindValue>& values) {
  if (!ex.wants(kReplyResultData) || !st.hasDescriptor) return true;
  const MarkerDescriptor& md = st.descriptor;
  uint16_t count = static_cast<uint16_t>(md.fields.size());
  // Inverts markerOf: 0, -1, 1 becomes 0, 2, so descriptor field 1 finds argument 2. Fields beyond
  // the markers keep SIZE_MAX and are skipped below.
  std::vector<size_t> parameterOf(count, SIZE_MAX);
  for (size_t i = 0; i < plan.markerOf.size(); ++i)
    if (plan.markerOf[i] >= 0 && static_cast<size_t>(plan.markerOf[i]) < count)
      parameterOf[static_cast<size_t>(plan.markerOf[i])] = i;
  BlockWriter w;
  w.start(count, md.recordLength);
  int16_t* ind;
  uint8_t* row = w.row(ind);
  LocatorSink sink;
  sink.table = &sqlOf(ex).locators();
  sink.owner = Locator::Owner::Output;
  sink.statement = st.id;
  const DateTimeFormats fm = formatsOf(ex);
  for (uint16_t p = 0; p < count; ++p) {
    size_t i = parameterOf[p];
    if (i == SIZE_MAX || plan.procedure.parameters[i].mode == ParameterMode::In) continue;
    const BindValue& v = values[i];
    if (v.kind == BindValue::Null) {
      ind[p] = -1;
      continue;
    }
    // A copy, so that filling in the maximum length leaves the client's descriptor unchanged.
    HostField f = md.fields[p];
    // A locator field of the client's descriptor may leave out the LOB
    // maximum; the marker format gave it.
    if (f.form() == FieldForm::Locator && f.maxLength == 0 && p < st.markers.size()) f.maxLength = st.markers[p].maxLength;
    if (int32_t rc = encodeField(f, storedCell(v), fm, row + md.places[p], &sink, static_cast<uint16_t>(p + 1))) {
      sqlError(ex, rc, plan.procedure.parameters[i].name);
      return false;
    }
  }
  // An encoding error returns before this point, while the reply has not yet been extended.
  w.commit();
  w.write(ex.reply.extend(w.itemSize()));
  ex.logColumns = &st.descriptor.fields;
  return true;
}

}  // namespace

// Appends one marker description per marker argument. addOutputRow looks them up by marker number,
// so st.markers has to be empty on entry.
bool prepareCall(Exchange& ex, Statement& st) {
  std::shared_ptr<CallPlan> plan = planOf(ex, st.textReceived);
  if (!plan) return false;
  const TypeContext ctx = typeContextOf(ex);
  for (size_t i = 0; i < plan->arguments.size(); ++i) {
    if (!plan->arguments[i].marker) continue;
    const ProcedureParameter& parameter = plan->procedure.parameters[i];
    HostField f;
    readKnownType(parameter.type, ctx, f);
    f.nullable = parameter.nullable;
    f.direction = directionOf(parameter.mode);
    f.name = parameter.name;
    st.markers.push_back(std::move(f));
    st.markerColumns.emplace_back();
  }
  st.call = plan;
  return true;
}

// Needs the plan that a successful prepareCall left in st.call. Literals fill the values first,
// marker data is laid over them, the procedure changes them in place, and the output row is made
// from the result.
void executeCall(Exchange& ex, Statement& st) {
  const CallPlan& plan = *st.call;
  // A new run replaces the result sets and outputs of the last one.
  closeCursorOf(ex, st, "close");
  st.pendingSets.clear();
  st.callSets = false;
  sqlOf(ex).locators().releaseOutputs(st.id);
  ParameterRows rows;
  if (!parameters(ex, st, rows)) return;
  if (rows.rows > 1) return sqlError(ex, -302, "parameter data");
  std::vector<BindValue> values;
  if (!literalValues(ex, st, plan, values)) return;
  if (rows.rows) {
    DecodedRows decoded;
    std::string token;
    uint32_t failed = 0;
    if (int32_t rc = decodeRows(ex, st, rows, decoded, token, failed)) return sqlError(ex, rc, token);
    // With a single row the marker number is also the index into the decoded values. An indicator
    // other than kIndValue makes the argument Null.
    for (size_t i = 0; i < plan.markerOf.size(); ++i) {
      int m = plan.markerOf[i];
      if (m < 0 || static_cast<size_t>(m) >= decoded.values.size()) continue;
      values[i] = decoded.indicators[static_cast<size_t>(m)] == kIndValue ? decoded.values[static_cast<size_t>(m)]
                                                                          : BindValue{};
    }
  }
  if (!runProcedure(ex, st, plan.procedure, values)) return;
  // When the output row fails, the result sets are withdrawn too, so a call reported as failed
  // leaves none to open.
  if (!addOutputRow(ex, st, plan, values)) st.pendingSets.clear();
}

// Planning comes first, so an unknown procedure leaves the statement's cursor and earlier sets as
// they were. The plan is not kept on the statement, and no output row is sent.
void executeCallImmediate(Exchange& ex, Statement& st, const std::string& text, const ShimResult&) {
  std::shared_ptr<CallPlan> plan = planOf(ex, text);
  if (!plan) return;
  closeCursorOf(ex, st, "close");
  st.pendingSets.clear();
  st.callSets = false;
  sqlOf(ex).locators().releaseOutputs(st.id);
  std::vector<BindValue> values;
  if (!literalValues(ex, st, *plan, values)) return;
  runProcedure(ex, st, plan->procedure, values);
}

void openCallSet(Exchange& ex, Statement& st, bool fetch) {
  std::string cursorName = st.cursorName;
  if (ex.find(kCpCursorName)) nameItem(ex, kCpCursorName, cursorName);
  // A cursor marked hostClosed may be replaced; one that is open without that mark gives -502.
  if (st.cursor.open && !st.cursor.hostClosed) return sqlError(ex, -502, cursorName);
  closeCursorOf(ex, st, "close");
  if (st.pendingSets.empty()) return sqlError(ex, 100, "");
  // Sets are used up in the order the procedure made them, one per open; once the queue is empty
  // an open ends with 100.
  ResultSet set = std::move(st.pendingSets.front());
  st.pendingSets.pop_front();
  st.columns = std::move(set.columns);
  uint32_t limit = maxFieldLengthOf(ex);
  for (HostField& f : st.columns) applyLocator(f, limit);
  const Item* sensitivity = ex.find(kCpSensitivity);
  uint16_t s = sensitivity && sensitivity->size() == 2 ? be16(sensitivity->data) : 0;
  Cursor& c = st.cursor;
  c = Cursor{};
  c.open = true;
  c.serial = sqlOf(ex).nextCursorSerial();
  c.name = cursorName;
  c.scrollable = s == 1 || s == 2 || s == 3;
  c.inMemory = true;
  // The set's rows in the host's form, read into the cursor at once.
  const DateTimeFormats fm = formatsOf(ex);
  const uint32_t rowLength = rowLengthOf(st.columns);
  const size_t cols = st.columns.size();
  LocatorSink sink;
  sink.table = &sqlOf(ex).locators();
  sink.statement = st.id;
  sink.cursor = c.serial;
  for (const std::vector<BindValue>& values : set.rows) {
    // The buffers grow before pointers into them are taken, as a resize can move them. With
    // 20-byte rows the third row starts at 2 * 20 = 40; c.count rises last because both offsets
    // depend on it.
    c.rows.resize(c.rows.size() + rowLength, 0);
    c.indicators.resize(c.indicators.size() + cols, 0);
    std::string token;
    // An encoding error is stored beside its row and does not stop the open.
    c.errors.push_back(encodeStoredRow(st.columns, values, fm, c.rows.data() + c.count * rowLength,
                                       c.indicators.data() + c.count * cols, token, &sink));
    c.rowids.push_back(0);
    ++c.count;
  }
  if (c.scrollable) ex.errd[1] = ex.errd[2] = static_cast<int32_t>(std::min<uint64_t>(c.count, INT32_MAX));
  cursorEvent(ex, st, "open");
  addDataFormat(ex, st);
  if (!fetch) return;
  uint32_t wanted = blockRows(ex, st);
  if (c.scrollable) {
    // An empty scrollable set is answered with 100 here, since there is no row 1 to position on.
    if (c.count == 0) return sqlError(ex, 100, "");
    return scrollBlock(ex, st, 1, wanted);
  }
  forwardBlock(ex, st, wanted);
}

}  // namespace hostsim
