/*
 * Turns JSON text into a tree of Json values by recursive descent and looks values up in it.
 * JsonParser moves one cursor, i_, over the text; value() chooses a reader by the first character,
 * and array() and object() call back into it for what they contain. A failure records its message
 * and returns false through all the callers, after which parse() drops the partial tree. Lookups
 * that find nothing answer a shared null value, so chained lookups need no checks in between.
 */
#include "tests/support/json.h"

#include <cstdlib>

namespace zeltest {

namespace {
// operator[] returns a reference, so a miss needs an object that outlives the call; this one lasts
// as long as the program.
const Json& nullJson() {
  static const Json null;
  return null;
}

// The lead byte carries the top bits and each later byte six more: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

// Holds only a view, so the text must outlive the parser. The cursor is not reset, so each text
// needs a parser of its own.
class JsonParser {
 public:
  explicit JsonParser(std::string_view t) : t_(t) {}

  bool value(Json& out, int depth = 0) {
    // Bounds the recursion and so the stack. The outermost value has depth 0, so 65 levels pass
    // and the 66th fails.
    if (depth > 64) return fail("nested too deep");
    space();
    if (i_ >= t_.size()) return fail("unexpected end");
    char c = t_[i_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out.kind_ = Json::Kind::String;
      return string(out.string_);
    }
    // A word matches by prefix: for "truex" this succeeds, and the "x" is then rejected by end()
    // or the enclosing array or object.
    if (word("true")) return out.kind_ = Json::Kind::Bool, out.bool_ = true, true;
    if (word("false")) return out.kind_ = Json::Kind::Bool, out.bool_ = false, true;
    if (word("null")) return out.kind_ = Json::Kind::Null, true;
    return number(out);
  }

  bool end() {
    space();
    return i_ == t_.size() || fail("text after the value");
  }

  std::string error;

 private:
  bool fail(const char* why) {
    // Keeps the first message; the offset is where the cursor stood at that moment.
    if (error.empty()) error = std::string(why) + " at offset " + std::to_string(i_);
    return false;
  }
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool word(std::string_view w) {
    // The cursor moves only on a full match, so the next alternative starts from the same place.
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool number(Json& out) {
    size_t start = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    while (i_ < t_.size() && ((t_[i_] >= '0' && t_[i_] <= '9') || t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E' ||
                              t_[i_] == '+' || t_[i_] == '-'))
      ++i_;
    if (i_ == start) return fail("unexpected character");
    // The characters are gathered loosely and strtod judges them: for "1-2" it stops at the minus,
    // which gives "bad number". The copy supplies the terminating zero that a view lacks.
    std::string text(t_.substr(start, i_ - start));
    char* endp = nullptr;
    out.number_ = std::strtod(text.c_str(), &endp);
    if (!endp || *endp) return fail("bad number");
    out.kind_ = Json::Kind::Number;
    return true;
  }
  bool hex4(uint32_t& v) {
    if (t_.size() - i_ < 4) return fail("short \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = t_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return fail("bad \\u escape");
    }
    return true;
  }
  bool string(std::string& out) {
    ++i_;  // opening quote
    while (i_ < t_.size()) {
      char c = t_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as an unterminated
      // string.
      if (i_ >= t_.size()) break;
      char e = t_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && t_.substr(i_, 2) == "\\u") {
            i_ += 2;
            uint32_t low = 0;
            if (!hex4(low)) return false;
            // Each half of a surrogate pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, cp);
          break;
        }
        default: return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }
  bool array(Json& out, int depth) {
    out.kind_ = Json::Kind::Array;
    ++i_;
    space();
    // Only here may the closing bracket come without a value: in "[1,]" the comma leads back to
    // value(), which fails on the bracket.
    if (i_ < t_.size() && t_[i_] == ']') return ++i_, true;
    for (;;) {
      Json v;
      if (!value(v, depth + 1)) return false;
      out.array_.push_back(std::move(v));
      space();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == ']') return ++i_, true;
      return fail("expected , or ]");
    }
  }
  bool object(Json& out, int depth) {
    out.kind_ = Json::Kind::Object;
    ++i_;
    space();
    if (i_ < t_.size() && t_[i_] == '}') return ++i_, true;
    for (;;) {
      space();
      if (i_ >= t_.size() || t_[i_] != '"') return fail("expected a member name");
      std::string key;
      if (!string(key)) return false;
      space();
      if (i_ >= t_.size() || t_[i_] != ':') return fail("expected :");
      ++i_;
      Json v;
      if (!value(v, depth + 1)) return false;
      // Members keep their order in the text, and duplicates are all stored; lookups by name find
      // the first.
      out.object_.emplace_back(std::move(key), std::move(v));
      space();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == '}') return ++i_, true;
      return fail("expected , or }");
    }
  }

  std::string_view t_;
  size_t i_ = 0;
};

Json Json::parse(std::string_view text, std::string* error) {
  JsonParser p(text);
  Json out;
  // `error` is written only on failure, so it tells a valid "null" text from a syntax error if the
  // caller passes it in empty.
  if (!p.value(out) || !p.end()) {
    if (error) *error = p.error;
    return Json();
  }
  return out;
}

// Tells a member whose value is null from a missing one, which operator[] does not.
bool Json::has(std::string_view key) const {
  for (const auto& [k, v] : object_)
    if (k == key) return true;
  return false;
}

const Json& Json::operator[](std::string_view key) const {
  for (const auto& [k, v] : object_)
    if (k == key) return v;
  return nullJson();
}

const Json& Json::operator[](size_t index) const { return index < array_.size() ? array_[index] : nullJson(); }

// Scalars have no members, so their size is 0.
size_t Json::size() const { return kind_ == Kind::Array ? array_.size() : object_.size(); }

}  // namespace zeltest
