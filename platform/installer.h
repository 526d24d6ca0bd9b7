// The driver's door to the ODBC installer library (unixODBC's
// libodbcinst.so.2), through which data source values are read and written.
//
// The library is resolved at first use: the first call loads it with
// dlopen and looks its functions up with dlsym, once per process. Inside a
// Driver Manager the library is already loaded, so this finds the same
// instance (and the same configuration mode) the Driver Manager uses. When
// the library or one of its functions is missing, the calls answer as the
// installer does for a failure: nothing read, nothing written.
//
// Every call of the driver goes through installerService(); tests may put
// a scripted service in its place (setInstallerService) to reach answers
// that real ini files do not give on demand, such as a refused write.
//
// The installer's own semantics that callers rely on:
// - getPrivateProfileString on "ODBC.INI" in the both-scopes mode reads the
//   user file first: a section for the data source there hides the whole
//   section of the same name in the system file.
// - writePrivateProfileString in the both-scopes mode writes into the user
//   file, creating the section there when needed; a null value deletes the
//   entry.
// - reads are cached by the installer until the process next writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The installer's configuration modes (which odbc.ini file a call uses).
enum InstallerConfigMode : uint16_t {
  kConfigBothDsn = 0,    // read user then system; write user
  kConfigUserDsn = 1,    // the current user's odbc.ini
  kConfigSystemDsn = 2,  // the machine's odbc.ini
};

// The installer functions the driver uses, one method each. Answers follow
// the installer's: counts of bytes copied, true for success.
class InstallerService {
 public:
  virtual ~InstallerService() = default;
  // SQLGetPrivateProfileString: copies at most size - 1 bytes and a NUL;
  // answers the bytes copied.
  virtual int getPrivateProfileString(const char* section, const char* entry, const char* defaultText, char* buffer,
                                      int size, const char* file);
  // SQLWritePrivateProfileString: a null text deletes the entry.
  virtual bool writePrivateProfileString(const char* section, const char* entry, const char* text, const char* file);
  virtual bool getConfigMode(uint16_t* mode);
  virtual bool setConfigMode(uint16_t mode);
  virtual bool validDsn(const char* dsn);
  virtual bool writeDsnToIni(const char* dsn, const char* driver);
  virtual bool removeDsnFromIni(const char* dsn);
  // SQLPostInstallerError; answers its SQLRETURN.
  virtual int16_t postInstallerError(uint32_t errorCode, const char* message);
};

InstallerService& installerService();
// Replaces the service (null restores the installer library's); for tests.
void setInstallerService(InstallerService* service);

// Which odbc.ini holds a data source's section: the user file is looked at
// first, as reading does.
enum class DsnScope : uint8_t { None = 0, User = 1, System = 2 };
DsnScope dataSourceScope(const char* dsn);

// Writes one value of the "ODBC.INI" store into the file of the given
// scope (not None), restoring the configuration mode afterwards. Writing a
// system data source's value in the both-scopes mode would create a user
// section that hides every other value of the data source; this keeps the
// value beside the others.
bool writeProfileStringInScope(DsnScope scope, const char* section, const char* entry, const char* text);

// Runs `work` with the configuration mode in which writes reach the file
// that holds the data source's section, and restores the mode afterwards.
// In the both-scopes mode that is the scope where the section lives (the
// user file when it lives nowhere yet), so that a system data source's
// values stay beside each other; in the user or system mode it is that
// mode. Answers what `work` answers.
bool writeInDataSourceScope(const char* dsn, const std::function<bool()>& work);

// The values of one section of the "ODBC.INI" store in the file of the
// given scope (not None), in file order: the key list, then one read per
// key, with the configuration mode restored afterwards. False when the
// section does not exist in that file.
bool sectionValuesInScope(DsnScope scope, const char* section,
                          std::vector<std::pair<std::string, std::string>>* values);

// One data source's section of the "ODBC.INI" store, read once: the names
// of its entries and the value of each, as the installer answers them (in
// the both-scopes mode a section of the user's file hides the machine's,
// trailing blanks are gone). Names match without regard to case and the
// first of two entries of one name counts, as the installer's own reads
// do. A connect answers every value it needs from one copy instead of
// asking the installer, which parses odbc.ini again for each question.
// The values are wiped when the copy is emptied or goes: a data source may
// keep a password.
class DataSourceSection {
 public:
  DataSourceSection() = default;
  ~DataSourceSection() { clear(); }
  DataSourceSection(const DataSourceSection&) = delete;
  DataSourceSection& operator=(const DataSourceSection&) = delete;

  // Reads the section of `dsn` through installerService(): one question
  // for the names of its entries, then one for the value of each. An empty
  // name, or a section that does not exist, leaves the copy empty.
  void read(const char* dsn);
  void clear();
  // Whether the copy is the section of this data source name, read and not
  // emptied since.
  bool holds(const char* dsn) const { return read_ && dsn && dsn_ == dsn; }
  // The value of an entry; null when the section has none of that name.
  const std::string* find(std::string_view name) const;

 private:
  std::string dsn_;
  bool read_ = false;
  std::vector<std::pair<std::string, std::string>> entries_;
};
