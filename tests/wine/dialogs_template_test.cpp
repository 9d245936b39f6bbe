// The module's dialog templates and icon groups, read back from the DLL's
// resources byte for byte: styles, sizes, fonts, ids, texts, images.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "support/host.h"

namespace {

// Parses dialog templates and icon groups straight from the DLL's resource bytes and compares them
// with tables written out here. LoadTemplate walks a template with a Reader, whose position moves
// with each read, so the order of the reads is the file format itself: one field missed or swapped
// shifts everything after it. It brings the plain and the extended layout into one Template, which
// the first test holds against Expected() field by field. The second test reads icon group
// directories with the same Reader.
const WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

struct Control {
  int id;
  std::string windowClass;  // upper case; predefined class ordinals by name
  std::string text;         // "#N" for a resource ordinal
  short x, y, cx, cy;
  DWORD style, exStyle;
};

// Fields that the plain layout lacks, such as charset, keep their zero defaults.
struct Template {
  bool extended = false;
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string caption, font;
  WORD pointSize = 0;
  BYTE charset = 0;
  std::vector<Control> controls;
};

// Reads a template: little-endian words, strings of UTF-16 given back in GBK.
class Reader {
 public:
  explicit Reader(const BYTE* p) : m_start(p), m_p(p) {}
  // Copied with memcpy because the position need not be aligned for the type being read.
  WORD Word() { WORD v; std::memcpy(&v, m_p, 2); m_p += 2; return v; }
  DWORD Dword() { DWORD v; std::memcpy(&v, m_p, 4); m_p += 4; return v; }
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() { return *m_p++; }
  // Alignment counts from the start of the resource, not from the address: at offset 6 it moves on
  // by 2, at offset 8 it stays.
  void AlignDword() { while ((m_p - m_start) % 4) ++m_p; }
  void Skip(size_t n) { m_p += n; }
  std::string Text() {
    std::wstring w;
    // The loop also consumes the terminating zero, so the position ends up on the next field.
    for (WORD c = Word(); c; c = Word()) w += static_cast<wchar_t>(c);
    if (w.empty()) return "";
    char out[512] = {};
    int n = WideCharToMultiByte(936, 0, w.c_str(), static_cast<int>(w.size()), out, sizeof out, nullptr, nullptr);
    return std::string(out, n);
  }
  // A string or, after 0xFFFF, an ordinal written as "#N".
  std::string TextOrOrdinal() {
    WORD first;
    // Looks at the word without moving on, since it may already be the first character of a string
    // or the zero of an empty one.
    std::memcpy(&first, m_p, 2);
    if (first == 0xFFFF) {
      Skip(2);
      return "#" + std::to_string(Word());
    }
    return Text();
  }

 private:
  const BYTE* m_start;
  const BYTE* m_p;
};

// Class names are compared without regard to case when a control is made
// (windres stores them upper-cased); the predefined ordinals are named.
std::string ClassName(const std::string& raw) {
  if (raw == "#128") return "BUTTON";
  if (raw == "#130") return "STATIC";
  std::string upper = raw;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return upper;
}

Template LoadTemplate(int id) {
  Template t;
  HRSRC found = FindResourceExA(host::Dll(), RT_DIALOG, MAKEINTRESOURCEA(id), kChinesePrc);
  EXPECT_NE(found, nullptr) << "dialog " << id << " in Chinese (PRC)";
  // The failed expectation is already recorded; the empty template keeps the code below from
  // reading through a null pointer.
  if (!found) return t;
  Reader r(static_cast<const BYTE*>(LockResource(LoadResource(host::Dll(), found))));
  int count = 0;
  // An extended template starts with version 1 and then 0xFFFF. The test itself consumes one or
  // two words, which is why the plain branch starts again with a fresh reader.
  if (r.Word() == 1 && r.Word() == 0xFFFF) {
    t.extended = true;
    r.Dword();  // help id
    t.exStyle = r.Dword();
    t.style = r.Dword();
  } else {
    Reader again(static_cast<const BYTE*>(LockResource(LoadResource(host::Dll(), found))));
    r = again;
    // The plain layout stores style before extended style, the extended layout the other way
    // round; the controls below differ in the same way.
    t.style = r.Dword();
    t.exStyle = r.Dword();
  }
  count = r.Word();
  t.x = r.Short(), t.y = r.Short(), t.cx = r.Short(), t.cy = r.Short();
  r.TextOrOrdinal();  // menu
  r.TextOrOrdinal();  // window class
  t.caption = r.Text();
  // Size and typeface are present only with this style bit; reading them without it would eat into
  // the first control.
  if (t.style & DS_SETFONT) {
    t.pointSize = r.Word();
    if (t.extended) {
      r.Word();  // weight
      r.Byte();  // italic
      t.charset = r.Byte();
    }
    t.font = r.Text();
  }
  for (int i = 0; i < count; ++i) {
    // Each control record starts on a four-byte boundary, while the strings before it can end on
    // any even offset.
    r.AlignDword();
    Control c;
    if (t.extended) {
      r.Dword();  // help id
      c.exStyle = r.Dword();
      c.style = r.Dword();
    } else {
      c.style = r.Dword();
      c.exStyle = r.Dword();
    }
    c.x = r.Short(), c.y = r.Short(), c.cx = r.Short(), c.cy = r.Short();
    // A plain template has a 16-bit id, and the cast to short turns 0xFFFF into -1, the same value
    // the 32-bit id of an extended template gives.
    c.id = t.extended ? static_cast<int>(r.Dword()) : static_cast<short>(r.Word());
    c.windowClass = ClassName(r.TextOrOrdinal());
    c.text = r.TextOrOrdinal();
    // The length word is read first, then that many bytes are passed over.
    r.Skip(r.Word());  // creation data
    t.controls.push_back(c);
  }
  return t;
}

struct ExpectedDialog {
  int id;
  bool extended;
  DWORD style, exStyle;
  short cx, cy;
  const char* caption;
  // In template order; the test compares by index, so a swapped pair counts as a difference.
  std::vector<Control> controls;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const char kButton[] = "BUTTON";
const char kStatic[] = "STATIC";

const std::vector<ExpectedDialog>& Expected() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<ExpectedDialog> dialogs = {
      {1003, true, 0x80C800C0, 0, 106, 97, "选择目录",
       {
           {IDOK, kButton, "软盘(&A)", 44, 15, 49, 18, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
           {IDCANCEL, kButton, "取消(&C)", 44, 63, 49, 18, kChild | WS_TABSTOP, 0},
           {-1, kButton, "", 2, 2, 101, 89, kChild | BS_GROUPBOX, 0},
           {1016, kButton, "其他(&O)", 44, 40, 49, 18, kChild | WS_TABSTOP, 0},
           {1017, kStatic, "#1008", 14, 14, 21, 21, kChild | SS_ICON, WS_EX_TRANSPARENT},
           {1018, kStatic, "#1009", 14, 37, 21, 21, kChild | SS_ICON, 0},
           {1019, kStatic, "#1011", 14, 63, 21, 21, kChild | SS_ICON, 0},
       }},
      {1012, false, 0x80C800C0, 0, 177, 85, "日历",
       {
           {1020, "SYSMONTHCAL32", "MonthCalendar1", 0, 0, 177, 85, 0x50000018, 0},
       }},
      {282, true, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_CENTER | DS_SETFONT, WS_EX_TOOLWINDOW, 226, 63, "备份",
       {
           {1129, kStatic, "", 6, 26, 214, 15, kChild | WS_GROUP | SS_LEFT | SS_CENTERIMAGE | SS_SUNKEN, 0},
           {1130, kStatic, "", 99, 46, 24, 9, kChild | WS_GROUP | SS_LEFT | SS_CENTERIMAGE, 0},
           {1002, kStatic, "正在进行备份...", 5, 7, 214, 9, kChild | WS_GROUP | SS_LEFT, 0},
       }},
  };
  return dialogs;
}

}  // namespace

TEST(Templates, EveryDialogIsLaidOutAsDesigned) {
  for (const ExpectedDialog& e : Expected()) {
    SCOPED_TRACE("dialog " + std::to_string(e.id));
    const Template t = LoadTemplate(e.id);
    EXPECT_EQ(t.extended, e.extended);
    EXPECT_EQ(t.style, e.style);
    EXPECT_EQ(t.exStyle, e.exStyle);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, e.cx);
    EXPECT_EQ(t.cy, e.cy);
    EXPECT_EQ(t.caption, e.caption);
    EXPECT_EQ(t.font, "宋体");
    EXPECT_EQ(t.pointSize, 9);
    if (t.extended) {
      EXPECT_EQ(t.charset, DEFAULT_CHARSET);
    }
    // Fatal, because the loop indexes t.controls with the expected count and would run past the
    // end of a shorter list.
    ASSERT_EQ(t.controls.size(), e.controls.size());
    for (size_t i = 0; i < e.controls.size(); ++i) {
      const Control &got = t.controls[i], &want = e.controls[i];
      SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(want.id) + ")");
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(got.windowClass, want.windowClass);
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.cx, want.cx);
      EXPECT_EQ(got.cy, want.cy);
      EXPECT_EQ(got.style, want.style);
      EXPECT_EQ(got.exStyle, want.exStyle);
    }
  }
}

TEST(Templates, IconGroupsHoldSixteenColourImagesOfTheRightSizes) {
  struct Group {
    int id;
    std::vector<int> sizes;
  };
  // Order matters here too: group 1016 must list its 32-pixel image before the 16-pixel one.
  const Group groups[] = {{1008, {32}}, {1009, {32}}, {1011, {32}}, {1016, {32, 16}}};
  for (const Group& g : groups) {
    SCOPED_TRACE("icon group " + std::to_string(g.id));
    HRSRC found = FindResourceExA(host::Dll(), RT_GROUP_ICON, MAKEINTRESOURCEA(g.id), kChinesePrc);
    ASSERT_NE(found, nullptr);
    Reader r(static_cast<const BYTE*>(LockResource(LoadResource(host::Dll(), found))));
    EXPECT_EQ(r.Word(), 0);  // reserved
    EXPECT_EQ(r.Word(), 1);  // icons
    const int count = r.Word();
    ASSERT_EQ(count, static_cast<int>(g.sizes.size()));
    for (int i = 0; i < count; ++i) {
      // The declarators are evaluated from left to right, so the three bytes are read in the order
      // in which they are stored.
      const int width = r.Byte(), height = r.Byte(), colours = r.Byte();
      // This read and the unused ones below only move the position: an entry takes 14 bytes, and
      // the next one starts right behind it.
      r.Byte();
      r.Word();  // planes
      const int bits = r.Word();
      r.Dword();  // bytes
      r.Word();   // icon id
      EXPECT_EQ(width, g.sizes[i]);
      EXPECT_EQ(height, g.sizes[i]);
      EXPECT_EQ(colours, 16);
      // Four bits per pixel agree with the 16 colours stated above.
      EXPECT_EQ(bits, 4);
    }
  }
}
