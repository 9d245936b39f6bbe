// vamor encrypt / decrypt: the scrambler in mode 2.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "scrambler/scrambler.h"
#include "tools/command.h"
#include "tools/encoding.h"

namespace vamor::cli {
namespace {

struct ScrambleArgs {
  bool hex = false;
  std::string text;
};

bool ParseArgs(const std::vector<std::string>& args, ScrambleArgs* out, std::string* error) {
  bool haveText = false;
  for (const auto& a : args) {
    if (a == "--hex") {
      out->hex = true;
    } else if (!haveText && (a.empty() || a[0] != '-' || a == "-")) {
      out->text = a;
      haveText = true;
    } else {
      *error = haveText ? "too many arguments" : "unknown option " + a;
      return false;
    }
  }
  if (!haveText) {
    *error = "missing TEXT";
    return false;
  }
  return true;
}

int RunEncrypt(const std::vector<std::string>& args) {
  ScrambleArgs a;
  std::string error;
  if (!ParseArgs(args, &a, &error)) return UsageError("encrypt: " + error);
  std::string bytes;
  if (a.hex) {
    if (!FromHex(a.text, &bytes)) return UsageError("encrypt: --hex wants an even number of hex digits");
  } else {
    try {
      bytes = ToGbk(a.text);
    } catch (const std::exception&) {
      return UsageError("encrypt: TEXT has characters that GBK cannot hold");
    }
  }
  if (bytes.find('\0') != std::string::npos) return UsageError("encrypt: a text cannot hold a zero byte");
  std::string out(8 * bytes.size() / 5 + 2, '\0');
  Encrypt(2, bytes.c_str(), &out[0]);
  out.resize(std::char_traits<char>::length(out.c_str()));
  std::printf("%s\n", out.c_str());
  return kExitOk;
}

int RunDecrypt(const std::vector<std::string>& args) {
  ScrambleArgs a;
  std::string error;
  if (!ParseArgs(args, &a, &error)) return UsageError("decrypt: " + error);
  std::string out(5 * a.text.size() / 8 + 2, '\0');
  Decrypt(2, a.text.c_str(), &out[0]);
  out.resize(std::char_traits<char>::length(out.c_str()));
  std::printf("%s\n", a.hex ? ToHex(out).c_str() : FromGbk(out).c_str());
  return kExitOk;
}

}  // namespace

VAMOR_COMMAND(encrypt, "encrypt", "encrypt [--hex] TEXT",
              "scramble TEXT (UTF-8, or hex bytes with --hex) into letters and digits; "
              "example: vamor encrypt Ledger", RunEncrypt);
VAMOR_COMMAND(decrypt, "decrypt", "decrypt [--hex] TEXT",
              "unscramble TEXT back (printed as hex bytes with --hex); example: vamor decrypt 4XXLVZI", RunDecrypt);

}  // namespace vamor::cli
