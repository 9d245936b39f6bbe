/* A program outside the project that uses the installed libvamorpub: it is
 * built once through pkg-config and once through find_package(vamorpub).
 * Usage: consumer WORKDIR. Exits 0 when every check holds. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <vamorpub.h>

static int failures;
static int progressOpened, progressClosed, questions;

/* Counts a failure and carries on, so one run reports every broken check; main turns the count
   into the exit status. */
static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "consumer: FAILED: %s\n", what);
    ++failures;
  }
}

static int answerNo(void *context, const char *text, const char *caption, unsigned style) {
  (void)context, (void)text, (void)caption;
  ++questions;
  /* The low four bits of style select the buttons: a yes/no question gets No, anything else gets
     OK. */
  return (style & 0xF) == VAMOR_MB_YESNO ? VAMOR_ID_NO : VAMOR_ID_OK;
}

static void progress(void *context, int event, int percent, const char *label) {
  (void)context, (void)percent, (void)label;
  if (event == VAMOR_PROGRESS_OPEN) ++progressOpened;
  if (event == VAMOR_PROGRESS_CLOSE) ++progressClosed;
}

static void writeFile(const char *path, const char *text) {
  FILE *f = fopen(path, "wb");
  check(f != NULL, path);
  if (f) {
    fputs(text, f);
    fclose(f);
  }
}

/* Reads at most 255 bytes, so text must be shorter than that for a longer file to be noticed. For
   the 13 bytes of "ledger books\n", a file of 14 gives n = 14 and fails. */
static int sameFile(const char *path, const char *text) {
  char buf[256] = {0};
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  return n == strlen(text) && memcmp(buf, text, n) == 0;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: consumer WORKDIR\n");
    return 2;
  }
  char source[2048], archive[2048], target[2048], path[4096];
  snprintf(source, sizeof source, "%s/ledger", argv[1]);
  snprintf(archive, sizeof archive, "%s/LEDGER", argv[1]);
  snprintf(target, sizeof target, "%s/restored", argv[1]);

  /* Both handlers are set before the first archive call, so the counters cover the whole run. */
  VamorSetMessageHandler(answerNo, NULL);
  VamorSetProgressHandler(progress, NULL);

  /* The worked example of the scrambler: AB is QKC. */
  char scrambled[16] = "", plain[16] = "";
  check(Encrypt(2, "AB", scrambled) == 0 && strcmp(scrambled, "QKC") == 0, "Encrypt(2, AB) is QKC");
  check(Decrypt(2, scrambled, plain) == 0 && strcmp(plain, "AB") == 0, "Decrypt(2, QKC) is AB");

  const char *names[] = {"BOOKS.DAT", "YE199812.LIB"};
  const char *texts[] = {"ledger books\n", "year end 1998\n"};
  /* mkdir fails on an existing directory, so WORKDIR must exist and must not yet hold a ledger
     entry. */
  check(mkdir(source, 0700) == 0, "mkdir source");
  for (int i = 0; i < 2; ++i) {
    snprintf(path, sizeof path, "%s/%s", source, names[i]);
    writeFile(path, texts[i]);
  }
  check(VamorZip(source, archive, 1440, "backup", 1) == 0, "VamorZip directory mode returns 0");
  /* Reads back the set that the call above wrote, so the file comparisons below cover both
     directions. */
  check(VamorUnZip(archive, target, "restore", 1) == 0, "VamorUnZip directory mode returns 0");
  for (int i = 0; i < 2; ++i) {
    snprintf(path, sizeof path, "%s/%s", target, names[i]);
    check(sameFile(path, texts[i]), path);
  }
  /* One open and one close from each of the two calls. Tested before the third call, whose own
     events could change the counts. */
  check(progressOpened == 2 && progressClosed == 2, "the progress handler saw both operations open and close");
  /* A second restore of a single file over an existing one asks, and No declines. */
  snprintf(path, sizeof path, "%s/%s", target, names[0]);
  /* This is a backup in mode 0 of one restored file, onto the archive name already used above;
     answerNo declines the overwrite question. */
  check(VamorZip(path, archive, 1440, "backup", 0) == -4, "replacing the volumes is declined (-4)");
  /* The counter runs from the start, so exactly 1 also shows that the first backup and the restore
     asked nothing. */
  check(questions == 1, "one question was asked");

  if (failures == 0) printf("consumer: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
