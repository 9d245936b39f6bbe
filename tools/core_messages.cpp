/*
 * Words the core's failures and disk prompts as the lines a vamor command prints. FailureLine
 * joins a place, FailureCause's words and the result code; the place is a volume's position and
 * offset when ReadsVolume says one was being read, otherwise just the quoted path. System errors
 * are put in English whatever the locale, and only under a Chinese locale do Original and Disk add
 * the box texts, converted from GBK, in brackets. CoreEvents keeps the latest failure it was
 * handed, so Original has something to say only after Failed has been called.
 */
#include "tools/core_messages.h"

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "msgbox/event_texts.h"
#include "platform/console.h"
#include "terminal/encoding.h"

namespace vamor::cli {
namespace {

std::string Num(int64_t value) { return std::to_string(value); }

// The system's words for an error number in English, whatever the locale:
// the line is English, the Chinese note follows it in brackets.
std::string EnglishError(int error) {
#ifdef _WIN32
  // The C run-time's words are English (its locale stays "C").
  return std::strerror(error);
#else
  // Made on the first call and kept for the whole run. If newlocale fails, strerror's words are
  // used in whatever language the current locale gives them.
  static const locale_t english = newlocale(LC_ALL_MASK, "C", nullptr);
  return english ? strerror_l(error, english) : std::strerror(error);
#endif
}

// ": No such file or directory", or "" without a system error.
std::string SystemError(const Failure& f) { return f.systemError != 0 ? ": " + EnglishError(f.systemError) : ""; }

// A volume being read: "PATH (volume 3 of at least 4), offset 12". The set
// holds exactly this many volumes when the volume's header says it is the
// last, at least one more when it says more follow.
std::string VolumePlace(const Failure& f, const std::string& path) {
  // For volume 3, moreVolumes 0 gives "of 3", a positive value "of at least 4", and a negative
  // one, which tells nothing about what follows, "of at least 3".
  std::string place = path + " (volume " + Num(f.volume);
  if (f.moreVolumes == 0) {
    place += " of " + Num(f.volume) + ")";
  } else {
    place += " of at least " + Num(f.moreVolumes > 0 ? f.volume + 1 : f.volume) + ")";
  }
  // A negative offset is left out; 0 is a real place and is printed.
  if (f.offset >= 0) place += ", offset " + Num(f.offset);
  return place;
}

// Volumes count from 1, so 0 or less means no volume is concerned. A stage left to the default
// gets only the quoted path in FailureLine, so a new stage that reads a volume must be listed here
// to have its volume and offset named.
bool ReadsVolume(const Failure& f) {
  if (f.direction != Direction::kRestore || f.volume <= 0) return false;
  switch (f.stage) {
    case FailureStage::kOpenVolume:
    case FailureStage::kReadHeader:
    case FailureStage::kWrongVolumeNumber:
    case FailureStage::kWrongTotalSize:
    case FailureStage::kReadVolume:
    case FailureStage::kBadRecordLength:
    case FailureStage::kCutRecord:
    case FailureStage::kExpandBlock:
    case FailureStage::kShortStream: return true;
    default: return false;
  }
}

}  // namespace

bool ChineseLocale() {
#ifdef _WIN32
  return platform::ChineseInterface();
#else
  // A null second argument only asks for the locale in force. Before any other setlocale call that
  // is "C", and the answer is false. "zh_CN.UTF-8" and "zh_TW" both pass, as only two letters are
  // compared.
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  return locale && std::strncmp(locale, "zh", 2) == 0;
#endif
}

std::string DiskPromptInEnglish(const DiskPrompt& prompt) {
  std::string line = "insert disk " + Num(prompt.disk);
  if (prompt.direction == Direction::kDosConversion) line += std::string(" (backup of ") + prompt.year + "-" + prompt.month + ")";
  return line;
}

// The error text is made up front and is empty when systemError is 0, so the cases append it
// without a test. What found and expected hold depends on the stage: bytes read and listed for a
// changed source, volume numbers for a wrong volume, a length and its upper limit for a bad
// record.
std::string FailureCause(const Failure& f) {
  const std::string error = SystemError(f);
  switch (f.stage) {
    case FailureStage::kNone: return "failed";
    case FailureStage::kNameSet: return "the base path is shorter than 10 bytes";
    case FailureStage::kReadSource: return "cannot be read" + error;
    case FailureStage::kSourceChanged:
      return "changed while it was read: " + Num(f.found) + " bytes read, " + Num(f.expected) + " listed";
    case FailureStage::kCreateBundle: return "the bundle cannot be created" + error;
    case FailureStage::kGatherEntry: return "a file cannot be gathered into the bundle" + error;
    case FailureStage::kDeclined: return "exists, and overwriting it was declined";
    case FailureStage::kCancelled: return "the disk prompt was cancelled";
    case FailureStage::kCreateVolume:
    case FailureStage::kCreateTarget: return "cannot be created" + error;
    case FailureStage::kWriteVolume:
    case FailureStage::kCloseVolume:
    case FailureStage::kWriteTarget:
      // A write can fall short without an error number; the line then suggests a full disk instead
      // of giving no reason.
      return f.systemError != 0 ? "a write fell short" + error : "a write fell short (is the disk full?)";
    case FailureStage::kRewriteHeader: return "its header cannot be rewritten" + error;
    case FailureStage::kOpenVolume:
      // Volume 3 is looked for because volume 2 announced it, so the line cites volume 2. Volume 1
      // has no predecessor and is worded separately below.
      if (f.direction == Direction::kRestore && f.volume > 1) {
        return "cannot be opened, and volume " + Num(f.volume - 1) + " says more follow" + error;
      }
      return (f.volume == 1 && f.direction == Direction::kRestore ? "the first volume cannot be opened"
                                                                  : "cannot be opened") +
             error;
    case FailureStage::kReadHeader:
      return "the file holds " + Num(f.found) + " bytes, a volume header needs " + Num(f.expected);
    case FailureStage::kWrongVolumeNumber:
      return "the header's VolumeNumber is " + Num(f.found) + ", not " + Num(f.expected);
    case FailureStage::kWrongTotalSize:
      return "TotalSize " + Num(f.found) + " differs from " + Num(f.expected) +
             " in the first volume's header: a volume of another set?";
    case FailureStage::kReadVolume: return "cannot be read" + error;
    case FailureStage::kBadRecordLength:
      return "bad record length " + Num(f.found) + " (a record holds 1 to " + Num(f.expected) + " bytes)";
    case FailureStage::kCutRecord:
      return "record of " + Num(f.expected) + " bytes cut short: the file ends " + Num(f.found) +
             " bytes into its data";
    case FailureStage::kExpandBlock: return "the block of record " + Num(f.record) + " cannot be decoded";
    case FailureStage::kShortStream:
      if (f.direction != Direction::kRestore) return "the set's data ends before a member is complete";
      return "the volumes expand to " + Num(f.found) + " bytes, but the headers' TotalSize is " + Num(f.expected);
    case FailureStage::kNotABundle: return "the restored stream is not a folder's files walked whole";
    case FailureStage::kOpenBundle: return "the bundle cannot be read for unpacking";
    case FailureStage::kUnpackEntry: return "a file cannot be unpacked into it";
  }
  // The switch has no default, so a compiler that warns of unhandled enumerators can point out a
  // stage without words; at run time such a stage ends here.
  return "failed";
}

std::string FailureLine(const Failure& f, const std::string& shown) {
  std::string line;
  if (ReadsVolume(f)) {
    line = VolumePlace(f, shown.empty() ? f.path : shown) + ": " + FailureCause(f);
  } else {
    const std::string file = shown.empty() ? f.path : shown;
    // With neither shown nor a path the cause stands alone, without empty quotes.
    line = file.empty() ? FailureCause(f) : "'" + file + "': " + FailureCause(f);
  }
  return line + " (result " + Num(f.result) + ")";
}

std::string CoreEvents::Original() const {
  if (!m_failed || !ChineseLocale()) return "";
  const BoxText box = FailureBox(m_failure);
  return box.shown ? " [" + FromGbk(box.text) + "]" : "";
}

PromptAnswer CoreEvents::Disk(const DiskPrompt& prompt) {
  std::string note;
  if (ChineseLocale()) note = " [" + FromGbk(PromptBox(prompt).text) + "]";
  std::fprintf(stderr, "vamor %s: %s%s", m_command.c_str(), DiskPromptInEnglish(prompt).c_str(), note.c_str());
  // Without a terminal the DOS conversion's prompt is cancelled, as its
  // Cancel button would be; the backup pair's, which has only OK, goes on.
  const bool cancelWithoutTerminal = prompt.direction == Direction::kDosConversion;
  // The prompt has already been printed, so the output of an unattended run still shows which disk
  // was wanted.
  if (!platform::IsConsole(0)) {
    std::fprintf(stderr, cancelWithoutTerminal ? " [no terminal: cancelled]\n" : "\n");
    return cancelWithoutTerminal ? PromptAnswer::kCancel : PromptAnswer::kContinue;
  }
  std::fprintf(stderr, " [Enter: OK, c: cancel] ");
  std::fflush(stderr);
  char line[64];
  // End of input is answered as a missing terminal is. Otherwise only a first letter c or C
  // cancels; Enter alone or other text goes on.
  if (!std::fgets(line, sizeof line, stdin)) return cancelWithoutTerminal ? PromptAnswer::kCancel : PromptAnswer::kContinue;
  return line[0] == 'c' || line[0] == 'C' ? PromptAnswer::kCancel : PromptAnswer::kContinue;
}

}  // namespace vamor::cli
