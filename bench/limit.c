// The least a single-thread splitter can do per fragment: open a new file,
// copy its stretch inside the kernel, close. Where the kernel cannot copy
// between the two file systems (onto FAT or FUSE), the stretch goes through
// one 256 KiB buffer, as fendo's does. With --rename it does the least that
// one that puts a piece under its name only when whole can do: a look at
// the piece's name, a new file under a temporary name, the copy, a rename
// that replaces nothing, the close. It is the bench's reference for what one
// stream costs, not a tool: no checks beyond failing loudly.
//
// Usage: limit [--rename] <size> <outdir> <source>
//        (writes <outdir>/x00000, x00001, ...)
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static char buffer[256 * 1024] __attribute__((aligned(4096)));

// Copies want bytes from source's offset on through the buffer.
static void copy_through_buffer(int source, int fragment, long long want) {
  while (want > 0) {
    ssize_t got =
        read(source, buffer, want < (long long)sizeof buffer ? (size_t)want : sizeof buffer);
    if (got <= 0) fail("read");
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(fragment, buffer + done, (size_t)(got - done));
      if (put <= 0) fail("write");
      done += put;
    }
    want -= got;
  }
}

int main(int argc, char** argv) {
  int rename_whole = argc == 5 && strcmp(argv[1], "--rename") == 0;
  argv += rename_whole;
  argc -= rename_whole;
  if (argc != 4) {
    fprintf(stderr, "usage: %s [--rename] <size> <outdir> <source>\n", argv[0]);
    return 2;
  }
  long long size = atoll(argv[1]);
  if (size <= 0) fail("size");
  int source = open(argv[3], O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (source < 0 || fstat(source, &status) != 0) fail(argv[3]);

  char name[4096];
  char temporary[4096];
  if (snprintf(temporary, sizeof temporary, "%s/FENDO000.TMP", argv[2]) >= (int)sizeof temporary)
    fail("name");
  long long left = status.st_size;
  int in_kernel = 1;
  for (unsigned serial = 0; left > 0; ++serial) {
    if (snprintf(name, sizeof name, "%s/x%05u", argv[2], serial) >= (int)sizeof name) fail("name");
    struct stat there;
    if (rename_whole && lstat(name, &there) == 0) fail("a piece is there");
    const char* made = rename_whole ? temporary : name;
    int fragment = open(made, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fragment < 0) fail(made);
    long long want = left < size ? left : size;
    left -= want;
    while (want > 0 && in_kernel) {
      ssize_t copied = copy_file_range(source, NULL, fragment, NULL, (size_t)want, 0);
      if (copied < 0 && (errno == EXDEV || errno == EOPNOTSUPP || errno == ENOSYS)) {
        in_kernel = 0;
        break;
      }
      if (copied <= 0) fail("copy_file_range");
      want -= copied;
    }
    copy_through_buffer(source, fragment, want);
    // FUSE drivers know no RENAME_NOREPLACE: the look above stands for it.
    if (rename_whole && renameat2(AT_FDCWD, temporary, AT_FDCWD, name, RENAME_NOREPLACE) != 0 &&
        (errno != EINVAL || rename(temporary, name) != 0))
      fail("renameat2");
    if (close(fragment) != 0) fail(name);
  }
  return 0;
}
