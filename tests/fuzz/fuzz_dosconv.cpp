// ZwDosToWin on arbitrary volume bytes: volume 1 (its head, the directory,
// its data) and the later volumes cut from the input, on a hard disk or on
// drive A: with a scripted answerer. Compared with a model of the conversion
// written from the volume layout: the result, the disk prompts, and every
// byte of the scratch directory afterwards. So the conversion writes only
// its working file and the member files into the temporary directory, never
// through a link placed at one of those names, and never changes a volume.
//
// Input: one byte of flags, then the volumes (fuzz_support.h, SplitPieces).
//   bits 0-2  number of volumes - 1
//   bit 3     the set lies on drive A: ("A:/LEDG199812", relative to the scratch root)
//   bit 4     a link to victim.txt stands at the working file's name
//   bit 5     links to victim.txt stand at the four member files' names
//   bit 6     volume 1 is a directory
//   bit 7     the volume after the last one is a directory
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dosconv/dos_to_win.h"
#include "platform/ui.h"
#include "tests/fuzz/fuzz_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace vamor::fuzz;

namespace {

constexpr const char* kJoined = "tmp/VXZwBfDosToWin.tmp";
constexpr const char* kVictim = "the user's own file";
const char* const kSought[4] = {"YE199812.LIB", "PZ199812.LIB", "ZZ199812.LIB", "YES.LIB"};
const char* const kOutput[4] = {"tmp/YE199812.TMP", "tmp/PZ199812.TMP", "tmp/ZZ199812.TMP", "tmp/YES.TMP"};

struct Setup {
  bool floppy;
  bool joinedLink;
  bool memberLinks;
  bool firstIsDirectory;
  bool nextIsDirectory;
  std::vector<Bytes> volumes;
  std::string dir;  // of the volumes, relative to the root
};

Setup Parse(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  Setup s;
  s.floppy = flags & 0x08;
  s.joinedLink = flags & 0x10;
  s.memberLinks = flags & 0x20;
  s.firstIsDirectory = flags & 0x40;
  s.nextIsDirectory = flags & 0x80;
  s.volumes = SplitPieces(in, 1 + (flags & 7));
  s.dir = s.floppy ? "A:" : "set";
  return s;
}

std::string VolumeName(const std::string& base, size_t n) {
  char extension[24];
  std::snprintf(extension, sizeof extension, ".%03zu", n);
  return base + extension;
}

// Decimal text as atoi reads it, held within 32 bits.
int32_t SizeOf(const std::string& text) {
  size_t k = 0;
  while (k < text.size() && IsTrimmedSpace(text[k])) ++k;
  bool negative = false;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
  int64_t value = 0;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    value = value * 10 + (text[k] - '0');
    if (value > (int64_t{1} << 32)) value = int64_t{1} << 32;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

struct Member {
  int32_t size = 0;
  int32_t offset = 0;
};

struct Model {
  int result = 0;
  std::vector<std::string> prompts;
  Tree after;
};

Model ModelConversion(const Setup& s, const Tree& before) {
  Model m;
  m.after = before;
  auto fail = [&](int code) {
    m.result = code;
    return m;
  };
  if (s.firstIsDirectory) return fail(-3);
  const Bytes& first = s.volumes[0];
  if (first.size() < 900) return fail(-4);

  Member members[4];
  uint32_t total = 0;  // wraps as the sum of 32-bit sizes does
  for (size_t e = 0; e < 29; ++e) {
    const uint8_t* raw = &first[30 + 30 * e];
    size_t length = 0;
    while (length < 28 && raw[length]) ++length;
    const std::string text(reinterpret_cast<const char*>(raw), length);
    std::string name = text.substr(0, 12);
    const int32_t size = SizeOf(text.size() > 12 ? text.substr(12) : "");
    while (!name.empty() && IsTrimmedSpace(name.back())) name.pop_back();
    while (!name.empty() && IsTrimmedSpace(name.front())) name.erase(0, 1);
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (int row = 0; row < 4; ++row) {
      if (name == kSought[row]) members[row] = {size, static_cast<int32_t>(total)};
    }
    total += static_cast<uint32_t>(size);
  }

  if (s.joinedLink) return fail(-5);
  std::string joined;
  int64_t copied = 0;
  for (size_t v = 0;; ++v) {
    const Bytes& volume = s.volumes[v];
    if (volume.size() > 900) joined.append(volume.begin() + 900, volume.end());
    m.after[kJoined] = Node{Node::kFile, joined};
    copied += volume.size() > 900 ? static_cast<int64_t>(volume.size() - 900) : 0;
    if (copied >= static_cast<int32_t>(total)) break;
    const std::string prompt = "请插入1998年12月第" + std::to_string(v + 2) + "张备份盘！";
    if (v + 1 >= s.volumes.size()) {
      // Asked for until the answerer gives up.
      if (s.floppy) m.prompts.insert(m.prompts.end(), 3, prompt);
      return fail(-6);
    }
    if (s.floppy) m.prompts.push_back(prompt);
  }

  for (int row = 0; row < 4; ++row) {
    const Member& member = members[row];
    if (member.size <= 0) continue;
    if (s.memberLinks) return fail(-5);
    Node& output = m.after[kOutput[row]] = Node{Node::kFile, ""};
    if (member.offset < 0) return fail(-4);
    const size_t from = static_cast<size_t>(member.offset);
    const size_t present = from < joined.size() ? joined.size() - from : 0;
    output.bytes = joined.substr(from < joined.size() ? from : joined.size(), static_cast<size_t>(member.size));
    if (present < static_cast<size_t>(member.size)) return fail(-4);
    m.result += 1 << row;
  }
  m.after.erase(kJoined);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  [[maybe_unused]] Scratch& scratch = Scratch::Get("dosconv");
#ifndef _WIN32
  // "A:/..." is then a path below the scratch root.
  if (chdir(scratch.root().c_str()) != 0) FUZZ_CHECK(false, "cannot enter the scratch directory");
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get("dosconv");
  scratch.Reset();
  const std::string root = scratch.root();
  const Setup s = Parse(data, size);
#ifdef _WIN32
  if (s.floppy || s.joinedLink || s.memberLinks) return 0;
#endif

  const std::string base = s.dir + "/LEDG199812";
  MakeDir(root + "/" + s.dir);
  for (size_t k = 0; k < s.volumes.size(); ++k) {
    if (k == 0 && s.firstIsDirectory) {
      MakeDir(root + "/" + VolumeName(base, 1));
    } else {
      WriteFile(root + "/" + VolumeName(base, k + 1), s.volumes[k]);
    }
  }
  if (s.nextIsDirectory) MakeDir(root + "/" + VolumeName(base, s.volumes.size() + 1));
  WriteFile(root + "/victim.txt", std::string(kVictim));
  if (s.joinedLink) MakeLink("../victim.txt", root + "/" + kJoined);
  if (s.memberLinks) {
    for (const char* output : kOutput) MakeLink("../victim.txt", root + "/" + output);
  }
  const Tree before = Snapshot(root);

  QuietUi ui;
  const int result = vamor::ZwDosToWin({vamor::BoundEvents()}, ((s.floppy ? "" : root + "/") + base).c_str());
  const Tree after = Snapshot(root);

  const Model model = ModelConversion(s, before);
  Note(std::to_string(s.volumes.size()) + " volumes: result " + std::to_string(result) + ", " +
       std::to_string(ui.messages().size()) + " prompts");
  FUZZ_CHECK(result == model.result,
             "ZwDosToWin gave " + std::to_string(result) + ", expected " + std::to_string(model.result));
  std::vector<std::string> prompts;
  for (const auto& shown : ui.messages()) {
    FUZZ_CHECK(shown.caption == "信息" &&
                   shown.style == (vamor::kMbOkCancel | vamor::kMbIconInformation | vamor::kMbTaskModal),
               "a message that is no disk prompt: " + shown.text);
    prompts.push_back(shown.text);
  }
  FUZZ_CHECK(prompts == model.prompts, std::to_string(prompts.size()) + " prompts, expected " +
                                           std::to_string(model.prompts.size()));
  FUZZ_CHECK(!ui.opened(), "the conversion shows no progress window");
  const std::string diff = Diff(model.after, after);
  FUZZ_CHECK(diff.empty(), "the scratch directory differs from the model:\n" + diff);
  return 0;
}
