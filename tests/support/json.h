// A small JSON reader for tests: enough for the simulator's wire log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeltest {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  // Parses one JSON text; on a syntax error the result is null and `error`
  // (when given) says where.
  static Json parse(std::string_view text, std::string* error = nullptr);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool has(std::string_view key) const;
  // Member or element; a null value when missing.
  const Json& operator[](std::string_view key) const;
  const Json& operator[](size_t index) const;
  size_t size() const;  // elements or members

  const std::string& str() const { return string_; }  // empty unless a string
  int64_t num() const { return static_cast<int64_t>(number_); }
  double real() const { return number_; }
  bool boolean() const { return bool_; }
  const std::vector<Json>& elements() const { return array_; }
  const std::vector<std::pair<std::string, Json>>& members() const { return object_; }

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> array_;
  std::vector<std::pair<std::string, Json>> object_;
};

}  // namespace zeltest
