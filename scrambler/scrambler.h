// Keyless, reversible re-encoding of short texts: the bytes read as one
// big-endian number, written in base 32 over ScrambleAlphabet.
#pragma once

namespace vamor {

// The 32 symbols, position = value. RFC 4648 base32 alphabet; texts scrambled
// under one table unscramble only under the same table.
extern const char ScrambleAlphabet[33];

// mode 1: copy; mode 2: scramble; other modes leave destination untouched.
// Always 0. destination needs ceil(8n/5)+1 bytes for a source of n bytes.
int Encrypt(int mode, const char* source, char* destination);
// mode 1: copy; mode 2: unscramble; other modes leave destination untouched.
// Always 0. destination needs ceil(5n/8)+1 bytes.
int Decrypt(int mode, const char* source, char* destination);

// The two directions on their own, writing a NUL-terminated result.
void ScrambleText(const char* source, char* destination);
void UnscrambleText(const char* source, char* destination);

}  // namespace vamor
