// The runtime's file wrappers over C library streams. Each returns 0 for success or a small code
// of its own for failure (below); null arguments are answered as documented and never reach the
// system. The wrappers report nothing and set no runtime error.
#ifndef NORVANE_PLATFORM_CORE_QEL_FILE_H
#define NORVANE_PLATFORM_CORE_QEL_FILE_H

#include <cstdint>
#include <cstdio>

typedef FILE QEL_FILE;

// Failure codes of the file wrappers.
constexpr uint32_t QEL_FILE_ERR_MKDIR = 4;
constexpr uint32_t QEL_FILE_ERR_CREATE = 5;
constexpr uint32_t QEL_FILE_ERR_OPEN = 7;
constexpr uint32_t QEL_FILE_ERR_READ = 8;
constexpr uint32_t QEL_FILE_ERR_WRITE = 9;
constexpr uint32_t QEL_FILE_ERR_CLOSE = 10;
constexpr uint32_t QEL_FILE_ERR_REMOVE = 12;
constexpr uint32_t QEL_FILE_ERR_RMDIR = 13;
constexpr uint32_t QEL_FILE_ERR_TELL = 14;
constexpr uint32_t QEL_FILE_ERR_SEEK = 15;
constexpr uint32_t QEL_FILE_ERR_RENAME = 16;
constexpr uint32_t QEL_FILE_ERR_COPY_OPEN = 17;
constexpr uint32_t QEL_FILE_ERR_COPY_WRITE = 18;
constexpr uint32_t QEL_FILE_ERR_COPY_READ = 19;
constexpr uint32_t QEL_FILE_ERR_COPY_CLOSE = 20;

// Seek origins of QEL_SeekFile.
constexpr uint32_t QEL_SEEK_SET = 0;
constexpr uint32_t QEL_SEEK_CUR = 1;
constexpr uint32_t QEL_SEEK_END = 2;

// fopen and a seek to the start: 0 and the stream; 7 (and *ppstFile null) when opening or
// seeking fails or the path is null; 7 for a null out-pointer.
uint32_t QEL_OpenFile(const char *pscPath, const char *pscMode, QEL_FILE **ppstFile);
// 0, also for a null stream; 10 when closing fails.
uint32_t QEL_CloseFile(QEL_FILE *pstFile);
// Reads up to uiLen bytes: 0 and the count (also at the end of the file); 8 when the stream
// reports a read error (the count says what arrived before it). 0 without effect for a null
// argument.
uint32_t QEL_ReadFile(QEL_FILE *pstFile, void *pvBuf, uint32_t uiLen, uint32_t *puiRead);
// 0; 9 when fewer bytes were written. 0 without effect for a null stream or data.
uint32_t QEL_WriteFile(QEL_FILE *pstFile, const void *pvData, uint32_t uiLen);
// Stores the stream's position before the move, then moves the stream itself (pending output is
// written first) by the offset from the start (0), the current position (1) or the end (2).
// 0; 14 when the position cannot be read (*pllOldPos 0); 15 when the move fails; 0 without
// effect for another origin or a null argument.
uint32_t QEL_SeekFile(QEL_FILE *pstFile, int64_t llOffset, uint32_t uiOrigin, int64_t *pllOldPos);
// Creates or empties the file: 0, also for a null path; 5 on failure.
uint32_t QEL_CreateFile(const char *pscPath);
// Copies in blocks of 1,024 bytes: 0; 17 a file cannot be opened or positioned; 18 short write;
// 19 read error; 20 closing fails. 0 without effect for a null path.
uint32_t QEL_CopyFile(const char *pscFrom, const char *pscTo);
// 0, also for null; 4 on failure (also when it exists).
uint32_t QEL_MakeDir(const char *pscPath);
// 0, also for null; 13 on failure.
uint32_t QEL_RemoveDir(const char *pscPath);
// 0, also for null; 12 on failure.
uint32_t QEL_RemoveFile(const char *pscPath);
// 0, also when either is null; 16 on failure.
uint32_t QEL_Rename(const char *pscFrom, const char *pscTo);
// 0 when the path exists (file or folder); non-zero otherwise or for null.
uint32_t QEL_IsFileExist(const char *pscPath);
// 0 and the size in bytes; 1 for a null argument, a missing file, or a size above 4 GiB - 1.
uint32_t QEL_GetFileSize(const char *pscPath, uint32_t *puiSize);

#endif
