/* The peer guest's own measuring tool, static so it runs in the bare initramfs:
 *   peerutil pio BASE LBA COUNT        a bare loop of READ SECTORS (256 sectors a command, 32-bit
 *                                      data reads) on the legacy channel at BASE (hex)
 *   peerutil sgread DEV LBA COUNT [dma|ncq|verify]
 *                                      the same reads as ATA PASS-THROUGH(16) through SG_IO, or
 *                                      READ DMA, or READ FPDMA QUEUED, or READ VERIFY (no data),
 *                                      into a page-aligned buffer as the program's
 *   peerutil time CMD [ARGS...]        runs CMD and prints its wall time
 *   peerutil span FIRST LAST CMD [ARGS...]
 *                                      runs CMD, copies its output and prints the time from the
 *                                      first line holding FIRST to the first line holding LAST
 * Each prints one "@@@ <what> ms=<time>" line and exits with the command's status. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <scsi/sg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Polls the status port until BSY is clear and the wanted bits are there; the time-stamp
 * counter between polls, as any loop with a time-out reads a clock. */
static int wait_status(unsigned port, unsigned want_mask, unsigned want, unsigned *last) {
    for (const uint64_t deadline = __rdtsc() + 100000000000ULL; __rdtsc() < deadline;) {
        unsigned s = inb(port);
        *last = s;
        if (!(s & 0x80) && (s & want_mask) == want) return 0;
        if (!(s & 0x80) && (s & 0x01)) return -1;
    }
    return -1;
}

static int pio(unsigned base, long long lba, long long count) {
    static uint32_t buf[128];
    if (iopl(3) != 0) {
        perror("iopl");
        return 2;
    }
    const double t0 = now_ms();
    for (long long done = 0; done < count;) {
        const unsigned n = count - done >= 256 ? 256 : (unsigned)(count - done);
        const long long at = lba + done;
        unsigned st = 0;
        if (wait_status(base + 7, 0, 0, &st) != 0) goto fail;
        outb(0xE0 | ((at >> 24) & 0x0F), base + 6);
        outb(n & 0xFF, base + 2);
        outb(at & 0xFF, base + 3);
        outb((at >> 8) & 0xFF, base + 4);
        outb((at >> 16) & 0xFF, base + 5);
        outb(0x20, base + 7);
        for (unsigned s = 0; s < n; ++s) {
            if (wait_status(base + 7, 0x08, 0x08, &st) != 0) goto fail;
            insl(base, buf, 128);
        }
        done += n;
        continue;
    fail:
        fprintf(stderr, "pio: LBA %lld: status %02X error %02X\n", at, st, inb(base + 1));
        return 1;
    }
    printf("@@@ pio ms=%.1f sectors=%lld\n", now_ms() - t0, count);
    return 0;
}

enum { kPio, kDma, kNcq, kVerify };

static int sgread(const char *dev, long long lba, long long count, int kind) {
    static unsigned char buf[256 * 512] __attribute__((aligned(4096)));
    const int fd = open(dev, O_RDWR);
    if (fd < 0) {
        perror(dev);
        return 2;
    }
    const double t0 = now_ms();
    for (long long done = 0; done < count;) {
        const unsigned n = count - done >= 256 ? 256 : (unsigned)(count - done);
        const long long at = lba + done;
        /* PIO data-in (4) or DMA (6), the length in sectors from Count; or non-data (3); or
         * FPDMA (12, 48-bit), the length from Features and the tag left to the kernel */
        unsigned char cdb[16] = {0x85, (kind == kPio ? 4 : kind == kDma ? 6 : kind == kNcq ? 12 : 3) << 1,
                                 kind == kVerify ? 0 : kind == kNcq ? 0x0D : 0x0E};
        unsigned char sense[32];
        if (kind == kNcq) {
            cdb[1] |= 1;
            cdb[3] = (n >> 8) & 0xFF;
            cdb[4] = n & 0xFF;
            cdb[7] = (at >> 24) & 0xFF;
        } else {
            cdb[6] = n & 0xFF;
        }
        cdb[8] = at & 0xFF;
        cdb[10] = (at >> 8) & 0xFF;
        cdb[12] = (at >> 16) & 0xFF;
        cdb[13] = kind == kNcq ? 0x40 : 0x40 | ((at >> 24) & 0x0F);
        cdb[14] = kind == kPio ? 0x20 : kind == kDma ? 0xC8 : kind == kNcq ? 0x60 : 0x40;
        sg_io_hdr_t h;
        memset(&h, 0, sizeof h);
        h.interface_id = 'S';
        h.cmdp = cdb;
        h.cmd_len = sizeof cdb;
        h.dxfer_direction = kind == kVerify ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
        h.dxferp = kind == kVerify ? NULL : buf;
        h.dxfer_len = kind == kVerify ? 0 : n * 512;
        h.sbp = sense;
        h.mx_sb_len = sizeof sense;
        h.timeout = 10000;
        if (ioctl(fd, SG_IO, &h) != 0 || h.status != 0 || h.host_status != 0 || h.driver_status != 0) {
            fprintf(stderr, "sgread: LBA %lld: status %02X host %02X driver %02X\n", at, h.status, h.host_status,
                    h.driver_status);
            return 1;
        }
        done += n;
    }
    printf("@@@ sgread ms=%.1f sectors=%lld\n", now_ms() - t0, count);
    close(fd);
    return 0;
}

static int run(char **argv, const char *first, const char *last) {
    int fds[2];
    if (first && pipe(fds) != 0) return 2;
    const double t0 = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        if (first) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
        }
        execvp(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    double from = -1, to = -1;
    if (first) {
        close(fds[1]);
        FILE *in = fdopen(fds[0], "r");
        char line[4096];
        while (fgets(line, sizeof line, in)) {
            const double t = now_ms();
            if (from < 0 && strstr(line, first)) from = t;
            if (to < 0 && from >= 0 && strstr(line, last)) to = t;
            fputs(line, stdout);
            fflush(stdout);
        }
        fclose(in);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (!first) {
        printf("@@@ time ms=%.1f\n", now_ms() - t0);
    } else if (from >= 0 && to >= 0) {
        printf("@@@ span ms=%.1f\n", to - from);
    } else {
        printf("@@@ span missing\n");
    }
    fflush(stdout);
    return rc;
}

int main(int argc, char **argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc == 5 && !strcmp(argv[1], "pio")) return pio(strtoul(argv[2], 0, 16), atoll(argv[3]), atoll(argv[4]));
    if ((argc == 5 || argc == 6) && !strcmp(argv[1], "sgread")) {
        const char *kind = argc == 6 ? argv[5] : "";
        return sgread(argv[2], atoll(argv[3]), atoll(argv[4]),
                      !strcmp(kind, "dma")      ? kDma
                      : !strcmp(kind, "ncq")    ? kNcq
                      : !strcmp(kind, "verify") ? kVerify
                                                : kPio);
    }
    if (argc >= 3 && !strcmp(argv[1], "time")) return run(argv + 2, NULL, NULL);
    if (argc >= 5 && !strcmp(argv[1], "span")) return run(argv + 4, argv[2], argv[3]);
    fprintf(stderr, "usage: peerutil pio BASE LBA COUNT | sgread DEV LBA COUNT [dma|ncq|verify] | time CMD... | span FIRST LAST CMD...\n");
    return 2;
}
