// The procedure registry: the procedures this host knows, from
// [procedure LIBRARY.NAME] sections of the configuration, the control
// commands `procedure add` and `procedure remove`, and the built-in
// catalog procedures of library SYSORV. Registered procedures have a body
// of steps that run on SQLite with the parameters bound by name (:NAME);
// built-ins are written in C++. The catalog views SYSPROCS and SYSPARMS
// list them all. Also here: the reading of a CALL statement's text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostsim {

enum class ParameterMode { In, Out, InOut };

struct ProcedureParameter {
  ParameterMode mode = ParameterMode::In;
  std::string name;  // upper case
  std::string type;  // as declared, e.g. DECIMAL(11,2) or GRAPHIC(10) CCSID 13488
  bool nullable = true;
};

struct ProcedureStep {
  enum class Kind { Set, Exec, Result, Return, Signal } kind = Kind::Exec;
  std::string target;   // Set: the parameter it assigns
  std::string text;     // the expression, statement, SELECT, or the signal's message text
  int32_t sqlcode = 0;  // Signal
};

enum class BuiltinProcedure { None, Statistics, ProcedureColumns };

struct Procedure {
  std::string library, name;
  std::vector<ProcedureParameter> parameters;
  uint32_t resultSets = 0;  // the most it returns
  bool hasRemarks = false;
  std::string remarks;
  std::vector<ProcedureStep> steps;
  BuiltinProcedure builtin = BuiltinProcedure::None;

  std::string qualifiedName() const { return library + "." + name; }
};

// "LIBRARY.NAME" (or LIBRARY/NAME), upper-cased; a library of at most 10
// characters and a name of at most 128.
bool parseProcedureName(std::string_view text, std::string& library, std::string& name, std::string& error);
// One key of a procedure's definition: parameter, result_sets, remarks, step.
bool applyProcedureKey(Procedure& p, std::string_view key, std::string_view value, std::string& error);
// The whole definition: parameter names unique, types known, every set
// step assigning a parameter.
bool checkProcedure(const Procedure& p, std::string& error);

// The built-in catalog procedures of SYSORV.
std::vector<Procedure> builtinProcedures();

class ProcedureRegistry {
 public:
  using Key = std::pair<std::string, std::string>;  // library, name
  void put(Procedure p);
  bool remove(const std::string& library, const std::string& name);
  const Procedure* find(const std::string& library, const std::string& name) const;
  const std::map<Key, Procedure>& all() const { return procedures_; }
  // Incremented by every change, so that the catalog views know when to
  // refresh.
  uint64_t version() const { return version_; }

 private:
  std::map<Key, Procedure> procedures_;
  uint64_t version_ = 0;
};

// CALL [library.]name[(arguments)], or library/name: each argument a lone
// marker or the text of a literal or expression.
struct CallArgument {
  bool marker = false;
  std::string text;
};
struct CallText {
  std::string library;  // empty when not qualified
  std::string name;
  std::vector<CallArgument> arguments;
};
// False with the token that is not valid.
bool parseCallText(std::string_view sql, CallText& call, std::string& token);

// A prepared CALL: the procedure as it stood, the arguments, and for each
// parameter its marker (-1 for a literal argument).
struct CallPlan {
  Procedure procedure;
  std::vector<CallArgument> arguments;
  std::vector<int> markerOf;
};

}  // namespace hostsim
