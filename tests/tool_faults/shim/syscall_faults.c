/* A test-only library preloaded into zemtiff: it counts the system calls
 * that change files and, at the n-th, fails it with an errno or kills the
 * process before it is made. Calls on standard input, output and error are
 * neither counted nor failed: they change no document.
 *
 *   ZEM_FAULT_AT      n (from 1); unset or 0 counts only
 *   ZEM_FAULT_ACTION  "fail" (default) or "kill"
 *   ZEM_FAULT_ERRNO   the errno of a failed call (default EIO)
 *   ZEM_FAULT_CALLS   counts only these calls ("rename,fsync"); default all
 *   ZEM_FAULT_REPORT  a file that receives "COUNT FIRED" at exit
 *   ZEM_FAULT_LOG     a file that receives one line per counted call:
 *                     its number, its name and the file it touched ("FROM ->
 *                     TO" for a rename or a link; an open file by the name
 *                     the system gives its descriptor)
 */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* Each wrapper below stands in front of the libc function of the same name: it asks hit, directly
   or through hit_fd or hit_pair, whether to go on, and only then forwards its arguments to the
   real function. hit holds the whole decision, so counting, logging, failing and killing follow
   one order for every call. start fills these settings from the environment when the library is
   loaded, and finish reports the count at exit. The library's own output goes through REAL, past
   the wrappers, so that it never counts itself. */
static long g_count;
static long g_at;
static int g_kill;
static int g_errno = EIO;
static int g_fired;
/* Points into the environment, not to a copy. NULL counts every call, but a variable set to an
   empty string matches no name and counts none. */
static const char *g_calls;
/* Stays -1 without a log, and becomes -1 again when the log cannot be opened; log_line then does
   nothing. */
static int g_log = -1;

/* RTLD_NEXT searches the libraries after this one, so the lookup finds the libc function and not
   the wrapper itself. Without a function to forward to there is nothing sensible to return, hence
   the abort. */
static void *real(const char *name) {
  void *fn = dlsym(RTLD_NEXT, name);
  if (fn == NULL) abort();
  return fn;
}

/* Looked up once per call site. */
#define REAL(name, type)                 \
  ({                                     \
    static void *found_;                 \
    if (found_ == NULL) found_ = real(#name); \
    (type) found_;                       \
  })

/* Must write through REAL: the wrapper write would come back through hit to log_line and count the
   log's own lines. The number printed is g_count, which hit has already raised for this call. */
static void log_line(const char *call, const char *what) {
  if (g_log < 0) return;
  char line[PATH_MAX + 64];
  int n = snprintf(line, sizeof line, "%ld %s %s\n", g_count, call, what == NULL ? "" : what);
  /* snprintf returns the length the full text would have had. A pair of long paths can exceed the
     buffer, and without this cap the write would read past the end of line. */
  if (n > (int)sizeof line - 1) n = (int)sizeof line - 1;
  ssize_t (*write_fn)(int, const void *, size_t) = REAL(write, ssize_t(*)(int, const void *, size_t));
  if (write_fn(g_log, line, (size_t)n) < 0) return;
}

/* Gives the current name of an open file, so a file renamed while open is described by its new
   name. readlink adds no terminator, which is why one byte is held back; when it fails, out
   becomes the empty string. */
static void describe_fd(int fd, char *out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  out[n < 0 ? 0 : n] = '\0';
}

/* Matches whole names in the comma-separated list. Looking for "write" in "pwrite,fsync", strstr
   stops at the second letter, the 'p' before it makes starts false, and the search goes on from
   the next character to end at 0. */
static int counted(const char *call) {
  if (g_calls == NULL) return 1;
  size_t length = strlen(call);
  for (const char *at = strstr(g_calls, call); at != NULL; at = strstr(at + 1, call)) {
    int starts = at == g_calls || at[-1] == ',';
    int ends = at[length] == '\0' || at[length] == ',';
    if (starts && ends) return 1;
  }
  return 0;
}

/* 0: go on with the call; -1: it fails with g_errno. */
static int hit(const char *call, const char *what) {
  /* A call that is not selected does not advance the number, so g_at is a position among the
     selected calls: with "rename" and 2, the second rename is hit however many writes come
     between. */
  if (!counted(call)) return 0;
  ++g_count;
  /* Logged before the fault is applied, so the call that fails or kills is itself the last one
     recorded up to that point. */
  log_line(call, what);
  /* The count passes g_at only once, so a single call fails and those after it go through again. */
  if (g_at == 0 || g_count != g_at) return 0;
  g_fired = 1;
  /* SIGKILL cannot be caught and ends the process here, so finish does not run and no report is
     written. */
  if (g_kill) raise(SIGKILL);
  /* Set last, because the readlink and the log write made on the way here may change errno
     themselves. */
  errno = g_errno;
  return -1;
}

/* A link from /proc/self/fd names the descriptor's file. */
static int hit_pair(const char *call, const char *from, const char *to) {
  char what[2 * PATH_MAX + 8];
  char file[PATH_MAX];
  /* 14 is the length of "/proc/self/fd/"; the digits after it are the descriptor. Only the local
     from is replaced, so the wrapper still hands the real function the path it was given. */
  if (strncmp(from, "/proc/self/fd/", 14) == 0) {
    describe_fd(atoi(from + 14), file, sizeof file);
    from = file;
  }
  snprintf(what, sizeof what, "%s -> %s", from, to);
  return hit(call, what);
}

static int hit_fd(const char *call, int fd) {
  /* Negative descriptors also leave here uncounted, and the real function then reports its own
     error for them. */
  if (fd <= STDERR_FILENO) return 0;
  char path[PATH_MAX];
  describe_fd(fd, path, sizeof path);
  return hit(call, path);
}

__attribute__((constructor)) static void start(void) {
  const char *at = getenv("ZEM_FAULT_AT");
  g_at = at != NULL ? atol(at) : 0;
  const char *action = getenv("ZEM_FAULT_ACTION");
  g_kill = action != NULL && strcmp(action, "kill") == 0;
  const char *error = getenv("ZEM_FAULT_ERRNO");
  /* Only ENOSPC and EIO are known by name. Any other error has to be given as a number, since atoi
     turns an unknown name into 0. */
  if (error != NULL) g_errno = strcmp(error, "ENOSPC") == 0 ? ENOSPC : strcmp(error, "EIO") == 0 ? EIO : atoi(error);
  g_calls = getenv("ZEM_FAULT_CALLS");
  const char *log = getenv("ZEM_FAULT_LOG");
  if (log != NULL) {
    int (*open_fn)(const char *, int, ...) = REAL(open, int (*)(const char *, int, ...));
    /* O_APPEND adds to a log that already exists, so a caller wanting one run's calls must start
       from a fresh file. O_CLOEXEC keeps the descriptor out of programs the process executes. */
    g_log = open_fn(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

/* Runs on a normal exit, so a missing report tells the reader that the process was killed or left
   without its exit handlers. Opening the report through the wrapper would add one to the count it
   is about to print. */
__attribute__((destructor)) static void finish(void) {
  const char *report = getenv("ZEM_FAULT_REPORT");
  if (report == NULL) return;
  int (*open_fn)(const char *, int, ...) = REAL(open, int (*)(const char *, int, ...));
  ssize_t (*write_fn)(int, const void *, size_t) = REAL(write, ssize_t(*)(int, const void *, size_t));
  int fd = open_fn(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[64];
  int n = snprintf(text, sizeof text, "%ld %d\n", g_count, g_fired);
  if (write_fn(fd, text, (size_t)n) < 0) n = 0;
  close(fd);
}

/* ---- writes and flushes of open files ---- */

ssize_t write(int fd, const void *buffer, size_t count) {
  if (hit_fd("write", fd)) return -1;
  return REAL(write, ssize_t(*)(int, const void *, size_t))(fd, buffer, count);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
  if (hit_fd("pwrite", fd)) return -1;
  return REAL(pwrite, ssize_t(*)(int, const void *, size_t, off_t))(fd, buffer, count, offset);
}

/* Counted and logged as "pwrite", so one name in the list covers both symbols and log readers need
   to know just one; the real function is still looked up under its own name. The other 64-bit
   variants do the same. */
ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset) {
  if (hit_fd("pwrite", fd)) return -1;
  return REAL(pwrite64, ssize_t(*)(int, const void *, size_t, off_t))(fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec *io, int count) {
  if (hit_fd("writev", fd)) return -1;
  return REAL(writev, ssize_t(*)(int, const struct iovec *, int))(fd, io, count);
}

ssize_t pwritev(int fd, const struct iovec *io, int count, off_t offset) {
  if (hit_fd("pwritev", fd)) return -1;
  return REAL(pwritev, ssize_t(*)(int, const struct iovec *, int, off_t))(fd, io, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec *io, int count, off_t offset) {
  if (hit_fd("pwritev", fd)) return -1;
  return REAL(pwritev64, ssize_t(*)(int, const struct iovec *, int, off_t))(fd, io, count, offset);
}

ssize_t pwritev2(int fd, const struct iovec *io, int count, off_t offset, int flags) {
  if (hit_fd("pwritev", fd)) return -1;
  return REAL(pwritev2, ssize_t(*)(int, const struct iovec *, int, off_t, int))(fd, io, count, offset, flags);
}

/* The output descriptor is the one tested and logged, as the input is only read. */
ssize_t sendfile(int out, int in, off_t *offset, size_t count) {
  if (hit_fd("sendfile", out)) return -1;
  return REAL(sendfile, ssize_t(*)(int, int, off_t *, size_t))(out, in, offset, count);
}

ssize_t sendfile64(int out, int in, off_t *offset, size_t count) {
  if (hit_fd("sendfile", out)) return -1;
  return REAL(sendfile64, ssize_t(*)(int, int, off_t *, size_t))(out, in, offset, count);
}

ssize_t copy_file_range(int in, off_t *inOffset, int out, off_t *outOffset, size_t count, unsigned flags) {
  if (hit_fd("copy_file_range", out)) return -1;
  return REAL(copy_file_range, ssize_t(*)(int, off_t *, int, off_t *, size_t, unsigned))(in, inOffset, out,
                                                                                          outOffset, count, flags);
}

int fsync(int fd) {
  if (hit_fd("fsync", fd)) return -1;
  return REAL(fsync, int (*)(int))(fd);
}

/* The log names the descriptor passed in, although the flush covers its whole file system; a
   reader of the log must not take it for a flush of that one file. */
int syncfs(int fd) {
  if (hit_fd("syncfs", fd)) return -1;
  return REAL(syncfs, int (*)(int))(fd);
}

int fdatasync(int fd) {
  if (hit_fd("fdatasync", fd)) return -1;
  return REAL(fdatasync, int (*)(int))(fd);
}

int ftruncate(int fd, off_t length) {
  if (hit_fd("ftruncate", fd)) return -1;
  return REAL(ftruncate, int (*)(int, off_t))(fd, length);
}

int ftruncate64(int fd, off_t length) {
  if (hit_fd("ftruncate", fd)) return -1;
  return REAL(ftruncate64, int (*)(int, off_t))(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (hit_fd("fallocate", fd)) return -1;
  return REAL(fallocate, int (*)(int, int, off_t, off_t))(fd, mode, offset, length);
}

/* posix_fallocate returns the error number itself instead of -1, so the value hit left in errno is
   what goes back. */
int posix_fallocate(int fd, off_t offset, off_t length) {
  if (hit_fd("fallocate", fd)) return errno;
  return REAL(posix_fallocate, int (*)(int, off_t, off_t))(fd, offset, length);
}

int fchmod(int fd, mode_t mode) {
  if (hit_fd("fchmod", fd)) return -1;
  return REAL(fchmod, int (*)(int, mode_t))(fd, mode);
}

/* ---- names ---- */

int chmod(const char *path, mode_t mode) {
  if (hit("chmod", path)) return -1;
  return REAL(chmod, int (*)(const char *, mode_t))(path, mode);
}

/* The path is logged as given, without the folder that dir stands for; this holds for the other
   calls relative to a directory too. */
int fchmodat(int dir, const char *path, mode_t mode, int flags) {
  if (hit("chmod", path)) return -1;
  return REAL(fchmodat, int (*)(int, const char *, mode_t, int))(dir, path, mode, flags);
}

int rename(const char *from, const char *to) {
  if (hit_pair("rename", from, to)) return -1;
  return REAL(rename, int (*)(const char *, const char *))(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
  if (hit_pair("rename", from, to)) return -1;
  return REAL(renameat, int (*)(int, const char *, int, const char *))(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
  if (hit_pair("rename", from, to)) return -1;
  return REAL(renameat2, int (*)(int, const char *, int, const char *, unsigned))(fromDir, from, toDir, to, flags);
}

int link(const char *from, const char *to) {
  if (hit_pair("link", from, to)) return -1;
  return REAL(link, int (*)(const char *, const char *))(from, to);
}

/* A file can get its name by linking from its /proc/self/fd entry. hit_pair logs that source by
   the name its writes and flushes were logged under, which lets them be matched. */
int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
  if (hit_pair("link", from, to)) return -1;
  return REAL(linkat, int (*)(int, const char *, int, const char *, int))(fromDir, from, toDir, to, flags);
}

int unlink(const char *path) {
  if (hit("unlink", path)) return -1;
  return REAL(unlink, int (*)(const char *))(path);
}

/* Counted as "unlink" whatever the flags, so removing a directory with AT_REMOVEDIR is not counted
   as "rmdir". */
int unlinkat(int dir, const char *path, int flags) {
  if (hit("unlink", path)) return -1;
  return REAL(unlinkat, int (*)(int, const char *, int))(dir, path, flags);
}

int remove(const char *path) {
  if (hit("unlink", path)) return -1;
  return REAL(remove, int (*)(const char *))(path);
}

int rmdir(const char *path) {
  if (hit("rmdir", path)) return -1;
  return REAL(rmdir, int (*)(const char *))(path);
}

int mkdir(const char *path, mode_t mode) {
  if (hit("mkdir", path)) return -1;
  return REAL(mkdir, int (*)(const char *, mode_t))(path, mode);
}

/* ---- opens that make or empty a file ---- */

static int changes_file(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

/* The mode argument exists only when a file may be made, and reading an absent one is undefined.
   O_TMPFILE shares a bit with O_DIRECTORY, so the whole value is compared: a plain directory open
   must not pass. */
static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  /* An open that neither makes nor empties a file goes uncounted, even for writing; the changes
     made through its descriptor are counted by their own wrappers. */
  if (changes_file(flags) && hit("open", path)) return -1;
  return REAL(open, int (*)(const char *, int, ...))(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (changes_file(flags) && hit("open", path)) return -1;
  return REAL(open64, int (*)(const char *, int, ...))(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (changes_file(flags) && hit("open", path)) return -1;
  return REAL(openat, int (*)(int, const char *, int, ...))(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (changes_file(flags) && hit("open", path)) return -1;
  return REAL(openat64, int (*)(int, const char *, int, ...))(dir, path, flags, mode);
}

/* creat implies O_CREAT and O_TRUNC, so it counts as an "open" with no test of flags. */
int creat(const char *path, mode_t mode) {
  if (hit("open", path)) return -1;
  return REAL(creat, int (*)(const char *, mode_t))(path, mode);
}

int creat64(const char *path, mode_t mode) {
  if (hit("open", path)) return -1;
  return REAL(creat64, int (*)(const char *, mode_t))(path, mode);
}
