// One whole run of the program's phases on given bytes, with a given number
// of threads and size of chunks: the console, standard error, a.out and the
// store, caught for comparison. Used by the differential test of the
// threads and by its fuzz target.
#pragma once

#include "lindrel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// An unlinked temporary file holding bytes, at its start.
int temp_fd(const std::string &bytes)
{
    char name[] = "/tmp/lindrel_par_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return -1;
    unlink(name);
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) return close(fd), -1;
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string slurp(int fd)
{
    std::string s;
    char b[1 << 16];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t r; (r = read(fd, b, sizeof b)) > 0;) s.append(b, (size_t)r);
    return s;
}

struct result {
    std::string con, err, aout, store;
    int32_t last, nt;
    bool full, unsorted, rfail;
};

char conbuf[1 << 16], errbuf[1 << 12];

// One whole run on the bytes: reading, notes and the walk, the console,
// standard error and a.out caught in temporary files. Reads of the bytes
// from offset bad on fail, as on a bad disk, unless bad is -1.
result run(const std::string &bytes, int nthreads, size_t chunk, bool walk = true, int64_t bad = -1)
{
    fail_from = bad;
    threads = nthreads;
    chunk_text = chunk;
    chunk_min = 0;
    walk_min = 0;
    int in = temp_fd(bytes), cf = temp_fd(""), ef = temp_fd("");
    char oname[] = "/tmp/lindrel_par_out_XXXXXX";
    int keep = mkstemp(oname);
    close(keep);
    stream sin = {in, false, false, 0, 0, 0, nullptr, false};
    stream con = {cf, false, false, sizeof conbuf / 2, 0, 0, conbuf, false};
    stream er = {ef, true, false, sizeof errbuf / 2, 0, 0, errbuf, true};
    stream *o = out, *e = err, *f0 = fp[0], *f1 = fp[1];
    fp[0] = &sin;
    out = &con;
    err = &er;
    strcpy(fname[0], "in.txt");
    reset_history();
    read_history();
    bool busy;
    fp[1] = open_output(oname, &busy);
    if (walk) resample();
    flush(fp[1]);
    os_close(fp[1]->fd);
    flush(&con);
    result r;
    r.con = slurp(cf);
    r.err = slurp(ef);
    int of = open(oname, O_RDONLY);
    r.aout = slurp(of);
    close(of);
    unlink(oname);
    r.last = last;
    r.nt = nt;
    r.full = full;
    r.unsorted = found.unsorted;
    r.rfail = rfail;
    fail_from = -1;
    for (int32_t k = 0; k <= last; k++) {
        r.store.append((const char *)&t[k], 8);
        r.store.append((const char *)&a[k], 8);
    }
    close(in), close(cf), close(ef);
    fp[0] = f0, fp[1] = f1, out = o, err = e;
    return r;
}

} // namespace
