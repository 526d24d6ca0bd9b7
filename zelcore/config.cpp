/*
 * Turns ini text into sections of keys and values and looks values up in them. Section and key
 * names are lower-cased both when stored and when asked for, so only values keep their case.
 * loadConfig reads the file anew on each call and passes its text to parseConfig, while config()
 * keeps its first result.
 */
#include "zelcore/config.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelcore {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A ';' or '#' after white space starts a comment that runs to the end of
// the line ("Secure = 1   ; default").
std::string stripComment(const std::string& v) {
  // Starting at 1 keeps a marker that is the very first character: "key=;x" gives ";x", but "key=
  // ;x" gives an empty value.
  for (size_t i = 1; i < v.size(); ++i)
    if ((v[i] == ';' || v[i] == '#') && std::isspace(static_cast<unsigned char>(v[i - 1]))) return v.substr(0, i);
  return v;
}

}  // namespace

std::string ConfigFile::value(const std::string& section, const std::string& key,
                              const std::string& fallback) const {
  auto s = sections.find(lower(section));
  if (s == sections.end()) return fallback;
  auto k = s->second.find(lower(key));
  return k == s->second.end() ? fallback : k->second;
}

ConfigFile parseConfig(const std::string& text) {
  ConfigFile cfg;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string written = trim(line.substr(1, line.size() - 2));
      section = lower(written);
      // A repeated header adds to the same section, and sectionOrder keeps the first spelling.
      if (cfg.sections.emplace(section, std::map<std::string, std::string>()).second)
        cfg.sectionOrder.push_back(written);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the first '=' splits, so "a=b=c" sets a to "b=c". A repeated key overwrites the earlier
    // value.
    cfg.sections[section][lower(trim(line.substr(0, eq)))] = trim(stripComment(line.substr(eq + 1)));
  }
  return cfg;
}

ConfigFile loadConfig() {
  const char* path = std::getenv("ZELCORE_INI");
  std::ifstream f(path && *path ? path : "/etc/zelcore.ini");
  std::stringstream ss;
  if (f) ss << f.rdbuf();
  // A file that can't be opened leaves the text empty, so lookups give their fallbacks.
  return parseConfig(ss.str());
}

const ConfigFile& config() {
  static const ConfigFile cfg = loadConfig();
  return cfg;
}

bool hasSection(const ConfigFile& cfg, const std::string& section) {
  return cfg.sections.count(lower(section)) != 0;
}

}  // namespace zelcore
