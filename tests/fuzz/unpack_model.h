// The target directory of a directory-mode restore, set up the same way
// before every run, and a model of what unpacking a bundle into it must
// leave behind.
//
// The scene, below the scratch root:
//   target/keep.txt        a file the user had: deleted when the target is emptied
//   target/sub/inner.txt   a subdirectory: survives with its contents
//   target/<LINK>          POSIX: a link to ../outside whose name ends in a
//                          lone GBK lead byte (the UTF-8 bytes of one CJK
//                          character are three), so that "<LINK>/x" looks
//                          like one double-byte character followed by "x"
//   outside/               must stay empty, whatever the bundle says
//   victim.txt             must keep its bytes
#pragma once

#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace vamor::fuzz {

// u8: the UTF-8 bytes E5 AD 90 whatever the narrow literals are compiled to.
constexpr const char* kLinkName = u8"子";
constexpr const char* kVictimBytes = "the user's own file";

// Creates the scene under root (which Scratch::Reset has emptied).
void PlaceTargetScene(const std::string& root);

// A name that the unpacking may create in the target directory: not empty,
// not "." or "..", and without "/", ":" or "\\" (a backslash that is the
// second byte of a GBK character, lead byte 0x81..0xFE and trail byte
// 0x40..0xFE but 0x7F, belongs to that character).
bool IsSafeEntryName(const std::string& name);

struct UnpackOutcome {
  int result = 0;
  Tree after;  // the whole scratch root
};

// What unpacking root/bundleRelative into root/target as the directory
// restore does (walked whole, unpacked, deleted after 0) must give, starting
// from the snapshot before (of the whole root, with the bundle in place).
UnpackOutcome ModelUnpack(const Tree& before, const Bytes& bundle, const std::string& bundleRelative);

}  // namespace vamor::fuzz
