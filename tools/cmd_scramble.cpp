// vamor encrypt / decrypt: the scrambler in mode 2.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/hex.h"
#include "scrambler/scrambler.h"
#include "tools/command.h"
#include "terminal/encoding.h"

namespace vamor::cli {
namespace {

// Turns the encrypt and decrypt command lines into calls of the scrambler in mode 2.
// AddScrambleCommands registers both commands, and each parsed ScrambleArgs reaches RunEncrypt or
// RunDecrypt through a stored callback. Both size an output buffer from the input length, let the
// scrambler fill it, then cut it at the first zero byte before printing.
struct ScrambleArgs {
  bool hex = false;
  std::string text;
};

int UsageError(const char* command, const char* message) {
  std::fprintf(stderr, "vamor %s: %s (see vamor %s --help)\n", command, message, command);
  return kExitUsage;
}

int RunEncrypt(const ScrambleArgs& a) {
  std::string bytes;
  if (a.hex) {
    if (!BytesFromHex(a.text, &bytes)) return UsageError("encrypt", "--hex wants an even number of hex digits");
  } else {
    try {
      bytes = ToGbk(a.text);
    } catch (const std::exception&) {
      return UsageError("encrypt", "TEXT has characters that GBK cannot hold");
    }
  }
  // Encrypt gets a bare pointer and no length, so a zero byte, which --hex 00 can bring in, would
  // end the text early.
  if (bytes.find('\0') != std::string::npos) return UsageError("encrypt", "a text cannot hold a zero byte");
  // Room for five bits a character, rounded up, and the terminator: 6 bytes are 48 bits, 48 / 5
  // gives 9, and 11 holds 10 characters and the zero.
  std::string out(8 * bytes.size() / 5 + 2, '\0');
  Encrypt(2, bytes.c_str(), &out[0]);
  out.resize(std::char_traits<char>::length(out.c_str()));
  std::printf("%s\n", out.c_str());
  return kExitOk;
}

int RunDecrypt(const ScrambleArgs& a) {
  // The reverse ratio: 10 characters give 50 / 8 = 6, so 8 bytes are set aside.
  std::string out(5 * a.text.size() / 8 + 2, '\0');
  Decrypt(2, a.text.c_str(), &out[0]);
  out.resize(std::char_traits<char>::length(out.c_str()));
  if (a.hex) {
    std::printf("%s\n", HexOf(out).c_str());
    return kExitOk;
  }
  // Bytes that are no GBK text the terminal can show are not printed as
  // question marks or as control characters.
  bool converted = true;
  const std::string shown = FromGbk(out, &converted);
  // Tests the raw bytes, so tab and newline are refused too. Without the cast, a GBK byte such as
  // 0xb4 would be negative where char is signed and count as a control character.
  const bool control = std::any_of(out.begin(), out.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
  });
  if (!converted || control) {
    std::fprintf(stderr,
                 "vamor decrypt: '%s' unscrambles into bytes that are not text in the terminal's encoding "
                 "(%s); vamor decrypt --hex prints them\n",
                 a.text.c_str(), HexOf(out).c_str());
    return kExitFailure;
  }
  std::printf("%s\n", shown.c_str());
  return kExitOk;
}

}  // namespace

void AddScrambleCommands(CLI::App& vamor, CommandList& commands) {
  auto e = std::make_shared<ScrambleArgs>();
  CLI::App* c = AddCommand(vamor, "encrypt",
                           "Scramble TEXT (UTF-8, converted to GBK) into upper-case letters and digits, as "
                           "Encrypt does in mode 2.",
                           {"vamor encrypt Ledger", "vamor encrypt --hex b4a2"});
  c->add_flag("--hex", e->hex, "TEXT is the bytes to scramble, in hex digits");
  AddArgument(c, "TEXT", &e->text, "the text to scramble");
  // The flag and argument write into *e during parsing; the captured shared_ptr keeps it alive
  // after this function returns.
  commands.push_back({c, [e] { return RunEncrypt(*e); }});

  auto d = std::make_shared<ScrambleArgs>();
  c = AddCommand(vamor, "decrypt",
                 "Unscramble TEXT back into the text it came from (GBK, shown in the terminal's encoding), "
                 "as Decrypt does in mode 2. Bytes that are no text the terminal can show are refused with "
                 "exit status 1; --hex prints any result.",
                 {"vamor decrypt CMMVSGOZLS", "vamor decrypt --hex CMMVSGOZLS"});
  c->add_flag("--hex", d->hex, "print the bytes as hex digits");
  AddArgument(c, "TEXT", &d->text, "the scrambled text");
  commands.push_back({c, [d] { return RunDecrypt(*d); }});
}

}  // namespace vamor::cli
