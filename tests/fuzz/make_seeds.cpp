// Writes the seed corpus of every fuzz target from the system's own outputs:
// blocks coded by the codec, archives written by VamorZip (one and several
// volumes, single files and directories with awkward names), bundles
// gathered by GatherBundle, DOS sets laid out as the DOS edition writes them,
// texts scrambled by Encrypt, recovery files written by Protect, checksum
// manifests of both formats written by FormatManifest.
//
//   fuzz_make_seeds OUTDIR     writes OUTDIR/TARGET/NAME for every target
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/backup_writer.h"
#include "archive/bundle_gather.h"
#include "archive/bundle_format.h"
#include "codec/codec.h"
#include "manifest/manifest.h"
#include "platform/fs.h"
#include "recovery/gf16.h"
#include "recovery/protect.h"
#include "tests/fuzz/par2_fixture.h"
#include "scrambler/scrambler.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using namespace vamor::fuzz;

namespace {

// The storage of every archive call of this program.
vamor::ArchiveStorage g_storage;

std::string g_out;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  MakeDir(g_out + "/" + target);
  WriteFile(g_out + "/" + target + "/" + name, bytes);
}

// A bundle target's seed, and the scanner's: one byte to cut it by, then the stream.
void BundleSeed(const std::string& name, const Bytes& bundle) {
  Seed("bundle", name, bundle);
  Bytes scan{0x2B};
  scan.insert(scan.end(), bundle.begin(), bundle.end());
  Seed("scan", name, scan);
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes ReadFileBytes(const std::string& path) {
  Bytes bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return bytes;
}

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Ledger-like bytes: runs, repeats of earlier bytes, words, noise.
Bytes Mixed(size_t size, uint32_t seed) {
  Bytes bytes;
  uint32_t state = seed;
  const std::string words = "ledger account voucher 凭证 科目 余额 ";
  while (bytes.size() < size) {
    const uint32_t kind = Next(state) % 4;
    const size_t length = 1 + Next(state) % 200;
    if (kind == 0) {
      bytes.insert(bytes.end(), length, static_cast<uint8_t>(Next(state)));
    } else if (kind == 1 && bytes.size() > 16) {
      const size_t from = Next(state) % (bytes.size() - 8);
      for (size_t i = 0; i < length; ++i) bytes.push_back(bytes[from + i % (bytes.size() - from)]);
    } else if (kind == 2) {
      bytes.insert(bytes.end(), words.begin(), words.end());
    } else {
      for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(Next(state)));
    }
  }
  bytes.resize(size);
  return bytes;
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes;
  uint32_t state = seed;
  while (bytes.size() < size) bytes.push_back(static_cast<uint8_t>(Next(state)));
  return bytes;
}

Bytes Coded(const Bytes& block) {
  Bytes coded(vamor::codec::kMaxCompressedSize);
  const int m = vamor::codec::CompressToBuffer(g_storage.codec, block.data(), static_cast<int>(block.size()), coded.data());
  coded.resize(static_cast<size_t>(m));
  return coded;
}

void CodecSeeds() {
  const std::vector<std::pair<std::string, Bytes>> blocks = {
      {"one-byte", {0x78}},
      {"run-then-literal", {0x61, 0x61, 0x61, 0x61}},
      {"overlapping-copy", FromText("abcabcabcabc")},
      {"folded-copy", FromText("abcdabcdxbcd!")},
      {"long-copy", FromText(std::string(200, 'a') + "ab" + std::string(150, 'b') + "ababababab")},
      {"zeros-4096", Bytes(4096, 0)},
      {"text", FromText("凭证号 科目 借方 贷方 余额 1998-12 ledger ledger ledger account")},
      {"mixed-1000", Mixed(1000, 1)},
      {"mixed-4096", Mixed(4096, 2)},
      {"noise-300", Noise(300, 3)},
  };
  for (const auto& [name, block] : blocks) {
    Seed("roundtrip", name, block);
    Seed("expand", name, Coded(block));
  }
  // Tokens the encoder never writes but the decoder takes: an empty literal
  // batch, an empty run, a long copy of a short length.
  Seed("expand", "foreign-tokens", {0x00, 0x40, 0x07, 0x03, 0x61, 0x62, 0x63, 0xF0, 0x00, 0x04, 0x01, 0x21});
  // Cut in the middle of a copy token.
  Bytes cut = Coded(Mixed(2000, 4));
  cut.resize(cut.size() / 2);
  Seed("expand", "cut-in-the-middle", cut);
}

// A sandbox of the generator's own, the temporary directory pointed into it.
struct Sandbox {
  std::string root;
  explicit Sandbox(const std::string& name) : root(g_out + "/.work-" + name) {
    MakeDir(root + "/tmp");
#ifdef _WIN32
    _putenv_s("TMP", (root + "/tmp").c_str());
#else
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
#endif
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// The volumes of the set at base, in order, as the reader would look for them.
std::vector<Bytes> Volumes(const std::string& base) {
  std::vector<Bytes> volumes;
  std::string name = base + ".VXC";
  for (int n = 1; fs::exists(name); ++n) {
    volumes.push_back(ReadFileBytes(name));
    std::vector<char> next(name.size() + 8);
    vamor::NextVolumeName(name.c_str(), n, next.data());
    name = next.data();
  }
  return volumes;
}

// The restore target's input: flags, then the volumes.
Bytes RestoreInput(uint8_t modeBits, const std::vector<Bytes>& volumes, uint8_t extraFlags = 0) {
  if (volumes.empty() || volumes.size() > 8) {
    std::fprintf(stderr, "make_seeds: a set of %zu volumes does not fit\n", volumes.size());
    std::exit(1);
  }
  Bytes input{static_cast<uint8_t>(modeBits | (volumes.size() - 1) << 2 | extraFlags)};
  const Bytes packed = PackPieces(volumes);
  input.insert(input.end(), packed.begin(), packed.end());
  return input;
}

// A stream that is one file, not a bundle.
Bytes RestoreInputStream() {
  Bytes stream{0x11};
  const Bytes file = Mixed(3000, 19);
  stream.insert(stream.end(), file.begin(), file.end());
  return stream;
}

void FillAwkwardDirectory(const std::string& dir) {
  MakeDir(dir + "/subdir");
  WriteFile(dir + "/subdir/below", std::string("not gathered"));
  WriteFile(dir + "/plain.txt", Mixed(1500, 5));
  WriteFile(dir + "/empty", std::string());
  WriteFile(dir + "/k512", Noise(512, 6));
  WriteFile(dir + "/" + std::string(80, 'n'), std::string("a name of eighty bytes, no padding"));
  WriteFile(dir + "/" + std::string(80, 'm') + "Z", std::string("cut to eighty"));
  WriteFile(dir + "/ leading", std::string("the space goes"));
  WriteFile(dir + "/凭证乗.dat", std::string("a GBK name with a backslash as a second byte"));
  WriteFile(dir + "/" + u8"子x.txt", std::string("a UTF-8 name of odd length"));
}

void ArchiveSeeds() {
  Sandbox box("archive");
  const std::string& r = box.root;
  WriteFile(r + "/small", Mixed(3000, 7));
  WriteFile(r + "/larger", Mixed(10000, 8));
  MakeDir(r + "/dir");
  FillAwkwardDirectory(r + "/dir");
  MakeDir(r + "/bigger");
  FillAwkwardDirectory(r + "/bigger");
  WriteFile(r + "/bigger/ledger.dat", Mixed(9000, 10));

  struct Set {
    const char* name;
    std::string source;
    int volumeSize;
    int mode;
  };
  const Set sets[] = {
      {"file-one-volume", r + "/small", 1440, 0},
      {"file-three-volumes", r + "/larger", 0, 0},
      {"dir-one-volume", r + "/dir", 1440, 1},
      {"dir-several-volumes", r + "/bigger", 1, 1},
  };
  for (const Set& set : sets) {
    const std::string base = r + "/" + set.name;
    if (vamor::VamorZip({g_storage, vamor::BoundEvents(), vamor::Progress()}, set.source.c_str(), base.c_str(), set.volumeSize, "seed", set.mode) != 0) {
      std::fprintf(stderr, "make_seeds: VamorZip of %s failed\n", set.name);
      std::exit(1);
    }
    const std::vector<Bytes> volumes = Volumes(base);
    const uint8_t modeBits = set.mode == 1 ? 0 : 1;
    Seed("restore", set.name, RestoreInput(modeBits, volumes));
    if (set.mode != 1) {
      Seed("restore", std::string(set.name) + "-ask-yes", RestoreInput(2, volumes));
      Seed("restore", std::string(set.name) + "-ask-no", RestoreInput(3, volumes));
    }
    Seed("restore", std::string(set.name) + "-on-a", RestoreInput(modeBits, volumes, 0x20));
    if (set.mode == 1) Seed("restore", std::string(set.name) + "-link-at-bundle", RestoreInput(0, volumes, 0x40));
    // The set readers: bit 0 asks for salvage.
    Seed("sets", set.name, RestoreInput(0, volumes));
  }
  // Damaged sets for salvage: a middle volume missing, a block spoilt.
  std::vector<Bytes> several = Volumes(r + "/dir-several-volumes");
  if (several.size() >= 3) {
    std::vector<Bytes> missing = several;
    missing.erase(missing.begin() + 1);
    Seed("sets", "dir-middle-volume-missing", RestoreInput(1, missing));
    std::vector<Bytes> spoilt = several;
    // The first record's Length, past the largest block.
    spoilt[0][12] = 0x88;
    spoilt[0][13] = 0x13;
    Seed("sets", "dir-block-spoilt", RestoreInput(1, spoilt));
    Seed("sets", "dir-block-spoilt-verify-only", RestoreInput(0, spoilt));
  }
  // A set whose last volume is missing.
  const std::vector<Bytes> three = Volumes(r + "/file-three-volumes");
  Seed("restore", "file-last-volume-missing", RestoreInput(1, {three[0], three[1]}));

  // The bundles themselves.
  const std::string bundle = r + "/tmp/" + vamor::kBundleFileName;
  auto gather = [&bundle](const std::string& dir) {
    vamor::platform::File file(vamor::platform::OpenTempWrite(bundle.c_str()));
    uint32_t size = 0;
    if (!file || vamor::GatherBundle(dir.c_str(), file.get(), &size, g_storage.backup.copyBuffer) != 0 ||
        !vamor::platform::CloseFile(file)) {
      std::exit(1);
    }
  };
  gather(r + "/dir");
  BundleSeed("awkward-names", ReadFileBytes(bundle));
  MakeDir(r + "/two");
  WriteFile(r + "/two/a.dat", Mixed(700, 9));
  WriteFile(r + "/two/b.dat", std::string("second"));
  gather(r + "/two");
  BundleSeed("two-files", ReadFileBytes(bundle));
  Bytes cut = ReadFileBytes(bundle);
  cut.resize(cut.size() - 3);
  BundleSeed("two-files-cut-short", cut);

  // Names that name nothing inside the directory, written by the writer's own
  // entry header routine, each followed by its bytes.
  FILE* file = std::fopen(bundle.c_str(), "w+b");
  const char* hostile[] = {"../up", "/etc/absolute", "a\\b", "C:drive", "sub/x", "..", ".", "", "ok.txt"};
  for (const char* name : hostile) {
    const std::string data = std::string("bytes of ") + name;
    vamor::WriteBundleEntryHeader(file, static_cast<uint32_t>(data.size()), name);
    std::fwrite(data.data(), 1, data.size(), file);
  }
  std::fclose(file);
  BundleSeed("hostile-names", ReadFileBytes(bundle));
  Seed("scan", "single-file", RestoreInputStream());
}

// One 30-byte directory entry: name padded to 12, size text to 16, CR LF.
std::string DosEntry(const std::string& name, const std::string& size) {
  std::string entry = name;
  entry.resize(12, ' ');
  entry += size;
  entry.resize(28, '\0');
  return entry + "\r\n";
}

struct DosFile {
  std::string name;
  std::string size;  // as text
  Bytes data;
};

// The DOS target's input for a set whose joined data is cut into pieces of
// perVolume bytes behind 900-byte heads.
Bytes DosInput(const std::vector<DosFile>& files, size_t perVolume, uint8_t extraFlags = 0) {
  std::string head = std::string("DOS LEDGER BACKUP").append(13, ' ');
  Bytes joined;
  for (const DosFile& f : files) {
    head += DosEntry(f.name, f.size);
    joined.insert(joined.end(), f.data.begin(), f.data.end());
  }
  head.resize(900, '\0');
  std::vector<Bytes> volumes;
  size_t at = 0;
  do {
    Bytes volume = volumes.empty() ? FromText(head) : FromText(std::string(30, 'H') + std::string(870, '\0'));
    const size_t take = std::min(perVolume, joined.size() - at);
    volume.insert(volume.end(), joined.begin() + static_cast<long>(at), joined.begin() + static_cast<long>(at + take));
    at += take;
    volumes.push_back(volume);
  } while (at < joined.size());
  Bytes input{static_cast<uint8_t>((volumes.size() - 1) | extraFlags)};
  const Bytes packed = PackPieces(volumes);
  input.insert(input.end(), packed.begin(), packed.end());
  return input;
}

void DosSeeds() {
  const std::vector<DosFile> full = {
      {"YE199812.LIB", "300", Mixed(300, 11)}, {"README.TXT", "100", Mixed(100, 12)},
      {"PZ199812.LIB", "500", Mixed(500, 13)}, {"ZZ199812.LIB", "200", Mixed(200, 14)},
      {"YES.LIB", "70", Mixed(70, 15)},
  };
  Seed("dosconv", "four-members-one-volume", DosInput(full, 5000));
  Seed("dosconv", "four-members-four-volumes", DosInput(full, 350));
  Seed("dosconv", "four-members-on-a", DosInput(full, 350, 0x08));
  Seed("dosconv", "links-at-member-names", DosInput(full, 5000, 0x20));
  const std::vector<DosFile> awkward = {
      {"ye199812.lib", " 40", Mixed(40, 16)},    // lower case still matches
      {"PZ199812.LIB", "-20", {}},               // a negative size pulls the rest back
      {"ZZ199812.LIB", "abc", {}},               // no digits: size 0
      {" yes.lib", "60xyz", Mixed(60, 17)},      // so do blanks around the name
      {"YES.LIB", "10", Mixed(10, 18)},          // a second match wins
  };
  Seed("dosconv", "awkward-directory", DosInput(awkward, 64));
}

void ScramblerSeeds() {
  const std::vector<std::string> texts = {"AB", "a", "会计", "凭证号1998年12月", std::string{0x7F, char(0x80), char(0xFF)}, "ledger"};
  for (size_t k = 0; k < texts.size(); ++k) {
    Seed("scrambler", "text-" + std::to_string(k), FromText(texts[k]));
    std::vector<char> scrambled(8 * texts[k].size() / 5 + 2);
    vamor::Encrypt(2, texts[k].c_str(), scrambled.data());
    Seed("scrambler", "scrambled-" + std::to_string(k), FromText(scrambled.data()));
  }
  Seed("scrambler", "lower-case", FromText("abcdxyz"));
}

// The recovery files of the PAR2 target's fixture, as Protect writes them
// (the index and two files of recovery slices), under each damage of the
// target's flags; and the index alone, which cannot repair anything.
void Par2Seeds() {
  const fs::path dir = fs::path(g_out) / ".par2-work";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<vamor::recovery::InputFile> inputs;
  for (const auto& [name, bytes] : Par2FixtureFiles()) {
    WriteFile((dir / name).string(), bytes);
    inputs.push_back({name, dir / name});
  }
  const vamor::recovery::GfTables tables;
  const vamor::recovery::TableGfField field(tables);
  vamor::recovery::ProtectOptions options;
  options.sliceSize = kPar2FixtureSlice;
  options.recoveryPercent = kPar2FixturePercent;
  options.maxRecoveryFileSize = 2200;  // two recovery slices, then one
  const vamor::recovery::ProtectReport report = vamor::recovery::Protect(inputs, dir / "SET.par2", options, field, tables);
  if (!report.ok || report.written.size() != 3) {
    std::fprintf(stderr, "fuzz_make_seeds: the recovery files were not written as expected: %s\n", report.error.c_str());
    std::exit(1);
  }
  std::vector<Bytes> files;
  for (const fs::path& p : report.written) {
    FILE* f = std::fopen(p.string().c_str(), "rb");
    Bytes b;
    for (int c; f && (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<uint8_t>(c));
    if (f) std::fclose(f);
    files.push_back(b);
  }
  fs::remove_all(dir);
  const struct {
    const char* name;
    uint8_t damage;
  } cases[] = {{"intact", 0}, {"sector-zeroed", 4}, {"file-deleted", 8}, {"swapped", 16}, {"all-three", 4 | 8 | 16}};
  for (const auto& c : cases) {
    Bytes input{static_cast<uint8_t>(2 | c.damage)};
    const Bytes packed = PackPieces(files);
    input.insert(input.end(), packed.begin(), packed.end());
    Seed("par2", c.name, input);
  }
  Bytes indexOnly{static_cast<uint8_t>(0 | 4)};
  indexOnly.insert(indexOnly.end(), files[0].begin(), files[0].end());
  Seed("par2", "index-only", indexOnly);
}

}  // namespace

// Manifests as backup and seal write them (format 2: modes and times, names
// that share their start, a run longer than the lines that stand alone) and
// as vamor wrote them before (format 1), of a bundle and of one file.
void ManifestSeeds() {
  auto digest = [](const std::string& text) { return vamor::Sha256Of(text.data(), text.size()); };
  vamor::Manifest bundle;
  bundle.volumes = {{"LEDGER.VXC", 1440123, digest("one")}, {"LEDGER.001", 2345, digest("two")}};
  bundle.totalSize = 1442000;
  bundle.streamSize = 1442000;
  bundle.bundle = true;
  const char* names[] = {"LEDGER.DBF", "LEDGER.IDX", "会计凭证.TXT", "a b%c-", "-", ""};
  for (int i = 0; i < 70; ++i) {
    vamor::ManifestMember m;
    m.name = std::string(names[i % 6]) + (i >= 6 ? std::to_string(i) : "");
    m.size = i * 7;
    m.digest = digest(m.name);
    if (i % 5 != 4) m.kept = {i % 3 ? 0644u : 0600u, int64_t{1700000000} - i * 37};
    bundle.members.push_back(m);
  }
  const std::string v2 = vamor::FormatManifest(bundle);
  Seed("manifest", "bundle-format-2", FromText(v2));
  vamor::Manifest single = bundle;
  single.bundle = false;
  single.members.clear();
  single.stream = digest("stream");
  single.file = {0640u, int64_t{1234567890}};
  Seed("manifest", "file-format-2", FromText(vamor::FormatManifest(single)));
  vamor::Manifest old = bundle;
  old.format = 1;
  old.stream = digest("stream");
  old.members.resize(3);
  Seed("manifest", "bundle-format-1", FromText(vamor::FormatManifest(old)));
  single.format = 1;
  Seed("manifest", "file-format-1", FromText(vamor::FormatManifest(single)));
  // Cut: the closing line gone, and a member line broken in two.
  Seed("manifest", "bundle-format-2-cut", FromText(v2.substr(0, v2.size() / 2)));
  // A member line mid-run that cannot be read (a space in its name), the
  // checksum left as written: the lines after it lean on it up to the next
  // one that stands alone.
  std::string edited = v2;
  size_t line = 0;
  for (int i = 0; i < 20; ++i) line = edited.find("\n#m ", line + 1);
  const size_t end = edited.find('\n', line + 1);
  edited[end - 1] = ' ';
  Seed("manifest", "bundle-format-2-edited", FromText(edited));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUTDIR\n");
    return 2;
  }
  g_out = argv[1];
  MakeDir(g_out);
  CodecSeeds();
  ArchiveSeeds();
  DosSeeds();
  ScramblerSeeds();
  Par2Seeds();
  ManifestSeeds();
  std::printf("seeds written to %s\n", g_out.c_str());
  return 0;
}
