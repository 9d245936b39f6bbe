/* A small host program for VamorPub.dll, linked against its import library
 * (no LoadLibrary): it scrambles a text and back, then backs up a folder of
 * three files with VamorZip, restores it with VamorUnZip and compares the
 * files. Exit status 0 when every check holds.
 *
 * The source is UTF-8; its literals must reach the DLL as GBK:
 *   i686-w64-mingw32-gcc -finput-charset=UTF-8 -fexec-charset=GBK -I../include host.c -L../lib -lVamorPub -o host.exe
 *   cl /source-charset:utf-8 /execution-charset:.936 /I..\include host.c ..\lib\VamorPub.lib
 * Run it with VamorPub.dll beside it or on the PATH. */
#include <stdio.h>
#include <string.h>

#include "VamorPub.h"

static int failures;

static void check(int ok, const char *what) {
  printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

static void writeFile(const char *path, const char *text) {
  FILE *f = fopen(path, "wb");
  if (f) {
    fputs(text, f);
    fclose(f);
  }
  check(f != NULL, path);
}

static int fileHolds(const char *path, const char *text) {
  char buf[512];
  size_t n = 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  return n == strlen(text) && memcmp(buf, text, n) == 0;
}

int main(void) {
  static const char *const names[] = {"BOOKS.DAT", "YE199812.LIB", "账簿.TXT"};
  static const char *const texts[] = {"ledger books\r\n", "year end 1998\r\n", "总账 明细账\r\n"};
  char temp[MAX_PATH], source[MAX_PATH], archive[MAX_PATH], target[MAX_PATH], path[2 * MAX_PATH];
  char scrambled[VAMORPUB_ENCRYPT_BUFFER_SIZE(sizeof "会计")];
  char plain[VAMORPUB_DECRYPT_BUFFER_SIZE(sizeof scrambled)];
  int i, rc;

  /* The scrambler: 会计 in GBK is the bytes BB E1 BC C6, C56DPGG scrambled. */
  Encrypt(VAMORPUB_TEXT_SCRAMBLE, "会计", scrambled);
  check(strcmp(scrambled, "C56DPGG") == 0, "Encrypt(2, \"会计\") gives C56DPGG");
  Decrypt(VAMORPUB_TEXT_SCRAMBLE, scrambled, plain);
  check(strcmp(plain, "会计") == 0, "Decrypt gives the text back");

  /* A folder of three files in the temporary directory. */
  GetTempPathA(sizeof temp, temp);
  snprintf(source, sizeof source, "%sVamorPubSample", temp);
  snprintf(archive, sizeof archive, "%sVamorPubSample-SET", temp);
  snprintf(target, sizeof target, "%sVamorPubSample-restored", temp);
  CreateDirectoryA(source, NULL);
  for (i = 0; i < 3; ++i) {
    snprintf(path, sizeof path, "%s\\%s", source, names[i]);
    writeFile(path, texts[i]);
  }
  /* Earlier runs' volumes would bring up the overwrite question. */
  snprintf(path, sizeof path, "%s.VXC", archive);
  DeleteFileA(path);

  rc = VamorZip(source, archive, VAMORPUB_FLOPPY_VOLUME_SIZE, "正在备份", VAMORPUB_ZIP_DIRECTORY);
  printf("VamorZip: %d\n", rc);
  check(rc == VAMORPUB_ZIP_OK, "VamorZip backs up the folder");
  check(GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES, "the first volume .VXC exists");

  rc = VamorUnZip(archive, target, "正在恢复", VAMORPUB_UNZIP_DIRECTORY);
  printf("VamorUnZip: %d\n", rc);
  check(rc == VAMORPUB_UNZIP_OK, "VamorUnZip restores it");
  for (i = 0; i < 3; ++i) {
    snprintf(path, sizeof path, "%s\\%s", target, names[i]);
    check(fileHolds(path, texts[i]), path);
  }

  /* Clean up. */
  for (i = 0; i < 3; ++i) {
    snprintf(path, sizeof path, "%s\\%s", source, names[i]);
    DeleteFileA(path);
    snprintf(path, sizeof path, "%s\\%s", target, names[i]);
    DeleteFileA(path);
  }
  RemoveDirectoryA(source);
  RemoveDirectoryA(target);
  snprintf(path, sizeof path, "%s.VXC", archive);
  DeleteFileA(path);

  printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
  return failures == 0 ? 0 : 1;
}
