// zelcore's configuration file: an ini file named by ZELCORE_INI (default
// /etc/zelcore.ini). Sections: [Trace] and one [System <name>] section per
// configured system.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zelcore {

struct ConfigFile {
  // section name (lower-cased) -> key (lower-cased) -> value
  std::map<std::string, std::map<std::string, std::string>> sections;
  // The section names as written, in file order (each once).
  std::vector<std::string> sectionOrder;
  std::string value(const std::string& section, const std::string& key,
                    const std::string& fallback = {}) const;
};

// Parsed once per process; the path is read from ZELCORE_INI at first use.
// Trace settings come from here.
const ConfigFile& config();

// Reads the file named by ZELCORE_INI now. System objects read their
// section through it when they are created, so a changed file (or a changed
// ZELCORE_INI) counts from the next system object on.
ConfigFile loadConfig();

// Whether a section exists (names compare without regard to case).
bool hasSection(const ConfigFile& cfg, const std::string& section);

// Parses ini text (exposed for tests).
ConfigFile parseConfig(const std::string& text);

}  // namespace zelcore
