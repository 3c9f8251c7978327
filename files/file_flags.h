#pragma once

// The flags and error numbers that the file layer speaks to its seam: POSIX's
// own where there is POSIX, and the same names, with values of their own, on a
// system without them, whose seam implementation reads them.

#include <fcntl.h>

#include <cerrno>

#if defined(_WIN32)
#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0x0100000
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0x0200000
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0x0400000
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0x0800000
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0x1000000
#endif
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#ifndef EDQUOT
#define EDQUOT 122
#endif
#else
#include <sys/file.h>
#endif
