#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace orvanti::session {

// The file operations the settings file makes, each a thin wrapper of its system call that
// returns what the call returns and leaves its errno, so that a test can make any step fail
// (a short write, a full disk, a read-only directory) by overriding it.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The real one.
    static FileSystem& system();

    virtual int makeDirectory(const char* path, mode_t mode);
    // mkostemp(3) with O_CLOEXEC: replaces the trailing XXXXXX of pattern.
    virtual int createTemporary(char* pattern);
    // O_RDONLY | O_DIRECTORY with directory, else O_RDONLY | O_NONBLOCK | O_NOCTTY, so that a
    // named pipe or a device opens without waiting; always O_CLOEXEC.
    virtual int openForReading(const char* path, bool directory);
    // fstat(2), lstat(2), readlink(2).
    virtual int status(int fd, struct stat* result);
    virtual int linkStatus(const char* path, struct stat* result);
    virtual ssize_t readLink(const char* path, char* buffer, size_t size);
    virtual ssize_t read(int fd, void* buffer, size_t size);
    virtual ssize_t write(int fd, const void* buffer, size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    // Replaces `to` in one step.
    virtual int rename(const char* from, const char* to);
    // Fails with EEXIST where `to` exists.
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int unlink(const char* path);
};

}  // namespace orvanti::session
