// A small JSON writer for vamor's --json output: objects and arrays written
// in order, strings escaped, bytes that are not UTF-8 written as \u00XX.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vamor::cli {

class JsonOut {
 public:
  JsonOut& BeginObject(const char* key = nullptr);
  JsonOut& EndObject();
  JsonOut& BeginArray(const char* key = nullptr);
  JsonOut& EndArray();
  JsonOut& Str(const char* key, const std::string& value);
  JsonOut& Int(const char* key, int64_t value);
  JsonOut& Num(const char* key, double value);
  JsonOut& Bool(const char* key, bool value);
  JsonOut& Null(const char* key);

  const std::string& text() const { return m_text; }

 private:
  void Key(const char* key);

  std::string m_text;
  std::vector<bool> m_first;  // per open container: nothing written in it yet
};

std::string JsonQuote(const std::string& text);

}  // namespace vamor::cli
