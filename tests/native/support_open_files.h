// Which files the process holds open, read from /proc (Linux only), and a
// message sink that notes them whenever a message box is up, so that a test
// can tell what stays open while the user changes a disk.
#pragma once

#ifdef __linux__

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "msgbox/bound_ui.h"
#include "platform/ui.h"
#include "tests/native/support_scripted_ui.h"

namespace vamor::test {

// Names, relative to root, of the files this process holds open under root.
inline std::set<std::string> OpenFilesUnder(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const std::string prefix = fs::canonical(root).string() + "/";
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ignored)) {
    const fs::path target = fs::read_symlink(fd.path(), ignored);
    if (target.string().compare(0, prefix.size(), prefix) == 0) names.insert(target.string().substr(prefix.size()));
  }
  return names;
}

// Notes the open files under root at every message, runs beforeAnswer (to
// change the disk, say) and lets the scripted answerer answer.
class OpenFilesAtEachMessage final : public MessageSink {
 public:
  OpenFilesAtEachMessage(ScriptedUi& ui, std::string root) : m_ui(ui), m_root(std::move(root)) {
    SetMessageSink(this);
  }
  ~OpenFilesAtEachMessage() override { SetMessageSink(&m_ui); }
  OpenFilesAtEachMessage(const OpenFilesAtEachMessage&) = delete;
  OpenFilesAtEachMessage& operator=(const OpenFilesAtEachMessage&) = delete;

  int Show(const char* text, const char* caption, unsigned style) override {
    open.push_back(OpenFilesUnder(m_root));
    if (beforeAnswer) beforeAnswer(open.size() - 1);
    return m_ui.Show(text, caption, style);
  }

  std::vector<std::set<std::string>> open;  // one set per message, in order
  std::function<void(size_t index)> beforeAnswer;

 private:
  ScriptedUi& m_ui;
  std::string m_root;
};

}  // namespace vamor::test

#endif  // __linux__
