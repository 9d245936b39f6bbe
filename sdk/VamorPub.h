/* VamorPub.h: the interface of VamorPub.dll for Windows host programs.
 *
 * VamorPub.dll is a 32-bit (x86) DLL with eight exports. Every export uses
 * the standard-call convention (WINAPI), takes 32-bit arguments, returns a
 * 32-bit int and is exported under its undecorated name (Encrypt, not
 * _Encrypt@12). Link against the import library of the SDK:
 *
 *   MinGW-w64:         i686-w64-mingw32-gcc host.c -Iinclude -Llib -lVamorPub
 *   Microsoft linker:  cl host.c /Iinclude lib\VamorPub.lib
 *
 * Both import libraries map the stdcall symbols a compiler emits for these
 * prototypes (_Encrypt@12, __imp__Encrypt@12) to the undecorated names of
 * the DLL.
 *
 * Texts: every text in either direction is a NUL-terminated byte string in
 * the GBK code page (936); lengths count bytes. Compile literals as GBK
 * (gcc -finput-charset=UTF-8 -fexec-charset=GBK, cl /source-charset:utf-8
 * /execution-charset:.936) or save sources in GBK.
 *
 * Buffers: output buffers belong to the caller, who passes no size; each
 * function below says how much room it needs. The DLL keeps no pointer to
 * caller memory and hands out no memory to free.
 *
 * Calls: every export runs to completion on the calling thread; dialogs and
 * message boxes are modal. The DLL is not reentrant: make one call at a time,
 * and never let VamorZip and VamorUnZip overlap.
 */
#ifndef VAMORPUB_SDK_H
#define VAMORPUB_SDK_H

#include <windows.h>

#ifndef VAMORPUB_API
#define VAMORPUB_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Buffer sizes (bytes, the terminating NUL included) ------------------- */

/* FolderDialog and XzmlDialog: the path buffer (the system's path limit). */
#define VAMORPUB_PATH_BUFFER_SIZE 260
/* Encrypt and Decrypt of a source of n bytes: mode 1 (copy); Encrypt mode 2
 * (at most ceil(8n / 5) + 1); Decrypt mode 2 (at most ceil(5n / 8) + 1). */
#define VAMORPUB_COPY_BUFFER_SIZE(n) ((n) + 1)
#define VAMORPUB_ENCRYPT_BUFFER_SIZE(n) (((n) * 8 + 4) / 5 + 1)
#define VAMORPUB_DECRYPT_BUFFER_SIZE(n) (((n) * 5 + 7) / 8 + 1)
/* VamorZip: the volume size of a 3.5-inch floppy disk, in 1000-byte units. */
#define VAMORPUB_FLOPPY_VOLUME_SIZE 1440

/* ---- Modes ------------------------------------------------------------------ */

/* Encrypt and Decrypt: 1 copies the source, 2 scrambles or unscrambles it;
 * any other mode leaves the destination untouched. */
#define VAMORPUB_TEXT_COPY 1
#define VAMORPUB_TEXT_SCRAMBLE 2
/* VamorZip: 1 backs up the files of a directory, any other value one file. */
#define VAMORPUB_ZIP_DIRECTORY 1
#define VAMORPUB_ZIP_FILE 0
/* VamorUnZip: 1 a directory (its files are deleted first), 0 a file asking
 * before an existing one is replaced, any other value a file without asking. */
#define VAMORPUB_UNZIP_DIRECTORY 1
#define VAMORPUB_UNZIP_FILE_ASK 0
#define VAMORPUB_UNZIP_FILE_REPLACE 2

/* ---- Result codes -------------------------------------------------------------- */

/* VamorZip */
#define VAMORPUB_ZIP_OK 0
#define VAMORPUB_ZIP_NO_SOURCE (-1)        /* the source cannot be opened (or a full volume not closed) */
#define VAMORPUB_ZIP_NOT_CREATED (-2)      /* a volume cannot be created */
#define VAMORPUB_ZIP_DISK_FULL (-3)        /* a header or record cannot be written in full */
#define VAMORPUB_ZIP_DECLINED (-4)         /* the user declined to replace an existing volume */
#define VAMORPUB_ZIP_BUNDLE_NOT_CREATED (-10) /* directory mode: the bundle cannot be created */
#define VAMORPUB_ZIP_FILE_UNREADABLE (-11) /* directory mode: a file of the directory cannot be opened */
#define VAMORPUB_ZIP_BUNDLE_WRITE (-12)    /* directory mode: the bundle cannot be written in full */

/* VamorUnZip */
#define VAMORPUB_UNZIP_OK 0
#define VAMORPUB_UNZIP_NO_VOLUME (-1)      /* a volume cannot be opened */
#define VAMORPUB_UNZIP_BAD_FORMAT (-2)     /* a volume header cannot be read in full (empty or cut volume) */
#define VAMORPUB_UNZIP_DECLINED (-4)       /* the user declined to replace the target file */
#define VAMORPUB_UNZIP_FILE_NOT_CREATED (-10) /* directory mode: a file cannot be created */
#define VAMORPUB_UNZIP_FILE_WRITE (-12)    /* directory mode: a file cannot be written in full */
#define VAMORPUB_UNZIP_BUNDLE_UNREADABLE (-13) /* directory mode: the bundle cannot be opened */

/* ZwDosToWin: a bit mask of the member files written into the temporary
 * directory (YEyyyymm.TMP, PZyyyymm.TMP, ZZyyyymm.TMP, YES.TMP), or an error. */
#define VAMORPUB_DOS_MEMBER_YE 1
#define VAMORPUB_DOS_MEMBER_PZ 2
#define VAMORPUB_DOS_MEMBER_ZZ 4
#define VAMORPUB_DOS_MEMBER_YES 8
#define VAMORPUB_DOS_PATH_TOO_SHORT (-1)   /* the base path is shorter than 10 bytes */
#define VAMORPUB_DOS_NO_VOLUME (-2)        /* no base path + ".001" */
#define VAMORPUB_DOS_VOLUME_UNREADABLE (-3) /* volume 1 cannot be opened */
#define VAMORPUB_DOS_VOLUME_CUT (-4)       /* volume 1 ends within its 900-byte head */
#define VAMORPUB_DOS_NOT_CREATED (-5)      /* a working or member file cannot be created */
#define VAMORPUB_DOS_NEXT_VOLUME (-6)      /* a further volume is missing, or Cancel on drive A: */
#define VAMORPUB_DOS_READ_ERROR (-7)       /* a volume cannot be read to its end */

/* ---- Messages ------------------------------------------------------------------ */

/* The percentage message of the backup progress window (dialog 282, caption
 * "备份"): wParam carries the percentage, 0 to 100. */
#define VAMORPUB_WM_PROGRESS_PERCENT (WM_USER + 5)
/* Dialog templates of the DLL, for hosts that look for their windows. */
#define VAMORPUB_IDD_SELECTDIR 1003 /* floppy-or-other chooser, "选择目录" */
#define VAMORPUB_IDD_CALENDAR 1012  /* calendar, "日历" */
#define VAMORPUB_IDD_PROGRESS 282   /* backup progress window, "备份" */
/* Message boxes are task-modal with no owner window, captioned "信息"
 * (information, OK), "问题" (question, Yes/No) or "错误" (error). Disk
 * prompts appear only for paths on drive A:. */

/* ---- The eight exports ---------------------------------------------------------- */

/* The shell's folder browser with the caller's title and browse flags (BIF_*),
 * starting at the folder in pszPath. pszPath: VAMORPUB_PATH_BUFFER_SIZE bytes,
 * in: folder to preselect (may be empty), out: the chosen folder.
 * 1 a folder was chosen, 0 cancelled (pszPath untouched). */
VAMORPUB_API int WINAPI FolderDialog(HWND hwndOwner, LPCSTR pszTitle, UINT nFlags, LPSTR pszPath);

/* The floppy-or-other chooser: "A:\" for the floppy button, or a folder from
 * the browser. pszPath: VAMORPUB_PATH_BUFFER_SIZE bytes. 1 a path was chosen,
 * 0 not (pszPath untouched). */
VAMORPUB_API int WINAPI XzmlDialog(HWND hwndOwner, LPSTR pszPath);

/* The calendar dialog; both arguments are ignored and no date is returned.
 * 1 closed with OK, else 0. */
VAMORPUB_API int WINAPI ShowCalendar(int nUnused1, int nUnused2);

/* Backs up pszSource (a file, or with VAMORPUB_ZIP_DIRECTORY the files of a
 * directory, given without a trailing backslash) into pszArchive + ".VXC",
 * pszArchive + ".001", ... of nVolumeSize thousand bytes each; pszLabel is
 * shown in the progress window. VAMORPUB_ZIP_OK or a negative code. */
VAMORPUB_API int WINAPI VamorZip(LPCSTR pszSource, LPCSTR pszArchive, int nVolumeSize, LPCSTR pszLabel,
                                 int nMode);

/* Restores the archive pszArchive (base path without extension) into
 * pszTarget, a file or with VAMORPUB_UNZIP_DIRECTORY a directory.
 * VAMORPUB_UNZIP_OK or a negative code. */
VAMORPUB_API int WINAPI VamorUnZip(LPCSTR pszArchive, LPCSTR pszTarget, LPCSTR pszLabel, int nMode);

/* Scrambles (mode 2) or copies (mode 1) pszSource into pszDestination, which
 * holds VAMORPUB_ENCRYPT_BUFFER_SIZE(n) bytes for a source of n bytes (enough
 * for either mode). Always 0. */
VAMORPUB_API int WINAPI Encrypt(int nMode, LPCSTR pszSource, LPSTR pszDestination);

/* Unscrambles (mode 2) or copies (mode 1) pszSource into pszDestination,
 * which holds VAMORPUB_DECRYPT_BUFFER_SIZE(n) bytes in mode 2 and
 * VAMORPUB_COPY_BUFFER_SIZE(n) in mode 1, for a source of n bytes. Always 0. */
VAMORPUB_API int WINAPI Decrypt(int nMode, LPCSTR pszSource, LPSTR pszDestination);

/* Converts a backup set of the ledger's DOS edition (pszBasePath ends in
 * YYYYMM; volumes pszBasePath + ".001", ".002", ...) into its member files in
 * the temporary directory. The VAMORPUB_DOS_MEMBER_* mask (0 to 15), or a
 * negative VAMORPUB_DOS_* code. */
VAMORPUB_API int WINAPI ZwDosToWin(LPCSTR pszBasePath);

#ifdef __cplusplus
}
#endif

#endif /* VAMORPUB_SDK_H */
