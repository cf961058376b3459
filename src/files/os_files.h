// The seam between the file layer and the host: a thin wrapper over each
// POSIX call the layer makes, so that tests can make the k-th call fail.
//
// Every function returns what the POSIX call returns on success and the
// negated errno on failure (never -1 with errno). EINTR is retried inside.
// Calls are counted; FailCallForTesting() arms one injected failure.
#ifndef JUMB_FILES_OS_FILES_H_
#define JUMB_FILES_OS_FILES_H_

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace jumb::os {

int Open(const char* path, int flags, mode_t mode = 0);
// `path` relative to directory handle `dir` (absolute paths ignore it).
int OpenAt(int dir, const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* buffer, size_t size);
int Fsync(int fd);
int Close(int fd);
// Closes a descriptor that was only looked through (a path handle, a
// directory, a probe): its close can lose nothing, so it is neither counted
// nor reported.
void CloseHandle(int fd);
int Fchmod(int fd, mode_t mode);
int RenameAt(int dir, const char* from, const char* to);
int UnlinkAt(int dir, const char* path);
int Stat(const char* path, struct stat* info);
int Fstat(int fd, struct stat* info);
// The entry itself, a symbolic link not followed.
int LstatAt(int dir, const char* path, struct stat* info);
// Whether the effective user may write the entry itself (a symbolic link
// not followed): faccessat(W_OK) with the effective IDs.
int WritableAt(int dir, const char* path);
// The contents of the symbolic link that path handle `link` stands for, in
// `target`; returns 0 or -errno.
int ReadlinkHandle(int link, std::string* target);

// Advisory whole-file lock (flock) on an open descriptor.
int Flock(int fd, int operation);
// The exclusive lock waited for until it is granted or a signal cuts the
// wait short (-EINTR, not retried): a timer's signal ends a bounded wait.
int FlockUntilSignal(int fd);

// Directory listing. OpenDir returns null and sets *error on failure.
// ReadDir returns the next entry name in `name` and true; false at the end
// (with *error 0) or on failure (with *error set).
DIR* OpenDir(const char* path, int* error);
// The same for the directory that descriptor `dir` stands for (which stays
// open and the caller's).
DIR* OpenDirAt(int dir, int* error);
bool ReadDir(DIR* dir, std::string* name, int* error);
void CloseDir(DIR* dir);

// Test hooks. The calls above are counted from the last reset; when the
// count reaches `call_number` (1-based) that one call fails with `error`
// and does nothing. 0 disarms.
void FailCallForTesting(long call_number, int error);
// Raises `signal_number` just before the `call_number`-th call from now is
// made (the call then goes ahead if the process survives). 0 disarms.
void RaiseAtCallForTesting(long call_number, int signal_number);
long CallCountForTesting();
void ResetCallsForTesting();

}  // namespace jumb::os

#endif  // JUMB_FILES_OS_FILES_H_
