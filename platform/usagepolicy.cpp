/*
 * Answers from the ini file, read afresh on each call, so an edit counts from the next question
 * and no state passes between calls. Each line loses its comment and outer blanks, then either
 * picks the rule set being filled or adds names to it. The verdict comes only after the last line,
 * so the order of sections does not matter.
 */
#include "platform/usagepolicy.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A value without its comment (';' or '#' at the start or after a blank).
std::string withoutComment(const std::string& s) {
  // A mark inside a word stays: "A#1 ;x" gives "A#1 ", and the caller trims the blank left behind.
  for (size_t i = 0; i < s.size(); ++i)
    if ((s[i] == ';' || s[i] == '#') && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
  return s;
}

std::vector<std::string> names(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  // The added blank ends the last name, so none is left over after the loop; "a,, b" gives A and
  // B.
  for (char c : list + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!cur.empty()) out.push_back(upper(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// haveAllow is kept apart from the list because "Allow =" without names still counts as given, and
// then refuses everyone.
struct Rules {
  bool present = false;
  bool haveAllow = false;
  std::vector<std::string> deny;
  std::vector<std::string> allow;
};

bool listed(const std::vector<std::string>& list, const std::string& user) {
  for (const std::string& n : list)
    if (n == "*" || n == user) return true;
  return false;
}

}  // namespace

UsagePolicyAnswer askUsagePolicy(const char* systemName, const char* userId, std::string* reason) {
  const char* path = std::getenv("ZELAD1_INI");
  if (!path || !*path) return UsagePolicyAnswer::Allowed;
  std::ifstream in(path);
  if (!in) return UsagePolicyAnswer::Allowed;

  const std::string system = upper(systemName ? systemName : "");
  const std::string user = upper(userId ? userId : "");
  Rules general, forSystem;
  Rules* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(withoutComment(line));
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string section = upper(trim(line.substr(1, line.size() - 2)));
      // Keys under a section that is neither general nor this system's are skipped, as are those
      // before the first section. A section that appears twice adds to the same rules.
      current = nullptr;
      if (section == "POLICY") current = &general;
      else if (section.rfind("SYSTEM ", 0) == 0 && trim(section.substr(7)) == system) current = &forSystem;
      if (current) current->present = true;
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string key = upper(trim(line.substr(0, eq)));
    std::vector<std::string> values = names(trim(line.substr(eq + 1)));
    if (key == "DENY") current->deny.insert(current->deny.end(), values.begin(), values.end());
    if (key == "ALLOW") {
      current->haveAllow = true;
      current->allow.insert(current->allow.end(), values.begin(), values.end());
    }
  }
  // The system's section replaces the general one whole, even when it is empty: a general Deny
  // then no longer applies.
  const Rules& rules = forSystem.present ? forSystem : general;
  if (listed(rules.deny, user)) {
    if (reason) *reason = "denied by the usage policy";
    return UsagePolicyAnswer::Refused;
  }
  if (rules.haveAllow && !listed(rules.allow, user)) {
    if (reason) *reason = "not among the users the usage policy allows";
    return UsagePolicyAnswer::Refused;
  }
  return UsagePolicyAnswer::Allowed;
}
