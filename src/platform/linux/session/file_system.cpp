/*
 * Passes each FileSystem operation straight to its POSIX or Linux call, returning its result and
 * leaving errno as the call set it. system() hands out one instance made on first use, shared by
 * the whole process.
 */
#include "platform/linux/session/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvanti::session {

FileSystem& FileSystem::system() {
    static FileSystem instance;
    return instance;
}

int FileSystem::makeDirectory(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}

int FileSystem::createTemporary(char* pattern) {
    return ::mkostemp(pattern, O_CLOEXEC);
}

int FileSystem::openForReading(const char* path, bool directory) {
    // O_DIRECTORY makes the open fail on anything that is not a directory.
    return ::open(path, O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY));
}

int FileSystem::status(int fd, struct stat* result) {
    return ::fstat(fd, result);
}

int FileSystem::linkStatus(const char* path, struct stat* result) {
    return ::lstat(path, result);
}

ssize_t FileSystem::readLink(const char* path, char* buffer, size_t size) {
    return ::readlink(path, buffer, size);
}

ssize_t FileSystem::read(int fd, void* buffer, size_t size) {
    return ::read(fd, buffer, size);
}

ssize_t FileSystem::write(int fd, const void* buffer, size_t size) {
    return ::write(fd, buffer, size);
}

int FileSystem::fsync(int fd) {
    return ::fsync(fd);
}

int FileSystem::close(int fd) {
    return ::close(fd);
}

int FileSystem::rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int FileSystem::renameNoReplace(const char* from, const char* to) {
    // renameat2 with RENAME_NOREPLACE checks and renames in one step where the file system
    // supports it.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only EINVAL and ENOSYS mean the flag is unsupported; any other error, EEXIST included, goes
    // back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: the check and the rename are two steps, which is enough
    // for names only this program makes.
    struct stat existing {};
    // lstat, so a dangling symbolic link at `to` still counts as existing.
    if (::lstat(to, &existing) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

int FileSystem::unlink(const char* path) {
    return ::unlink(path);
}

}  // namespace orvanti::session
