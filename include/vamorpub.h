/* VamorPub's C interface.
 *
 * Windows: the eight exports of VamorPub.dll, undecorated, __stdcall.
 * Elsewhere: libvamorpub.so with the five exports that show no dialog, and
 * two setters through which the host installs its own message-box and
 * progress handlers (by default messages go to the terminal).
 *
 * All texts are NUL-terminated GBK (code page 936); output buffers belong to
 * the caller, who provides the room each function documents.
 */
#ifndef VAMORPUB_H
#define VAMORPUB_H

#ifdef _WIN32
#define VAMORPUB_CALL __stdcall
#else
#define VAMORPUB_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Backs up pszSource (a file, or with nMode 1 the files of a directory) into
 * volumes pszArchive.VXC, pszArchive.001, ... of nVolumeSize thousand bytes.
 * 0, or a negative code (-1 source missing, unreadable or changing size
 * while read, -2 volume not created, -3 disk full, -4 overwrite declined,
 * -10..-12 bundle failures: -10 also when another call holds the bundle, -11
 * also for a file of 2 GiB or more; -99 something unforeseen). */
int VAMORPUB_CALL VamorZip(const char* pszSource, const char* pszArchive, int nVolumeSize, const char* pszLabel,
                           int nMode);
/* Restores the archive into pszTarget: nMode 1 a directory (emptied of its
 * files first), 0 a file asking before overwriting, other values a file
 * without asking. 0, or a negative code (-1 volume missing, -2 bad format:
 * a volume out of place or of another set, a stream shorter or longer than
 * its headers say, a bundle that does not read whole, -3 disk full, -4
 * declined, -5 target or bundle not created (also when another call holds the
 * bundle), -10, -12, -13 directory failures, -99 something unforeseen). A
 * directory is touched only after every volume and the bundle read whole. */
int VAMORPUB_CALL VamorUnZip(const char* pszArchive, const char* pszTarget, const char* pszLabel, int nMode);
/* mode 1 copies, mode 2 scrambles (Encrypt) or unscrambles (Decrypt); other
 * modes leave the destination untouched. Always 0; after something
 * unforeseen the destination holds an empty text. */
int VAMORPUB_CALL Encrypt(int mode, const char* source, char* destination);
int VAMORPUB_CALL Decrypt(int mode, const char* source, char* destination);
/* Converts a DOS-edition backup set (base path ending in YYYYMM) into its
 * member files in the temporary directory: bit mask 0..15 of the members
 * written, or -1..-7, or -99 something unforeseen. */
int VAMORPUB_CALL ZwDosToWin(const char* pszBasePath);

#ifdef _WIN32

/* The three dialogs; owner is the host's HWND. */
int __stdcall FolderDialog(void* hwndOwner, const char* pszTitle, unsigned int nFlags, char* pszPath);
int __stdcall XzmlDialog(void* hwndOwner, char* pszPath);
int __stdcall ShowCalendar(int nUnused1, int nUnused2);

#else

/* Message-box styles and answers: the Windows API's values. */
enum {
  VAMOR_MB_OK = 0x0,
  VAMOR_MB_OKCANCEL = 0x1,
  VAMOR_MB_YESNO = 0x4,
  VAMOR_MB_ICONERROR = 0x10,
  VAMOR_MB_ICONQUESTION = 0x20,
  VAMOR_MB_ICONINFORMATION = 0x40,
  VAMOR_MB_TASKMODAL = 0x2000,
  VAMOR_ID_OK = 1,
  VAMOR_ID_CANCEL = 2,
  VAMOR_ID_YES = 6,
  VAMOR_ID_NO = 7
};

/* Shows text under caption with style (buttons | icon | task-modal) and
 * returns the button pressed. */
typedef int (*VamorMessageHandler)(void* context, const char* text, const char* caption, unsigned int style);

enum { VAMOR_PROGRESS_OPEN = 1, VAMOR_PROGRESS_PERCENT = 2, VAMOR_PROGRESS_CLOSE = 3 };
/* OPEN carries the label, PERCENT the percentage (label NULL), CLOSE nothing. */
typedef void (*VamorProgressHandler)(void* context, int event, int percent, const char* label);

/* A NULL handler puts the terminal's back. The context is passed on as it is. */
void VamorSetMessageHandler(VamorMessageHandler handler, void* context);
void VamorSetProgressHandler(VamorProgressHandler handler, void* context);

#endif

#ifdef __cplusplus
}
#endif

#endif /* VAMORPUB_H */
