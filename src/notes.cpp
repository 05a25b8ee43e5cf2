// Notes on the input, on standard error: what a user should know about a
// time history that was read without failure but perhaps not as meant (a
// header, commas, a third column, UTF-16, times that go back, nothing at
// all). The console transcript and the resampled file never see them.
//
// Nothing here costs a clean run anything: the reader only keeps the first
// bytes of the file and notes where it stopped or where a time went back;
// lines are counted afterwards, and only when there is something to say.
#include "lindrel.h"

#include <cstring>

findings found;

// The first bytes of the file, for the check of the columns.
static const size_t HEAD = 1 << 16;
static unsigned char head[HEAD];
static size_t head_n;

// The bytes where a scan last failed, to show them and to pick a hint.
static unsigned char stop_text[256];
static size_t stop_n;

// Called with the bytes of the file in order as they are read, whatever
// a pipe delivers at a time; the first HEAD of them are kept.
void keep_head(const unsigned char *p, size_t n)
{
    size_t k = HEAD - head_n < n ? HEAD - head_n : n;
    memcpy(head + head_n, p, k);
    head_n += k;
}

void reset_notes() { head_n = stop_n = 0; }

void keep_stop(const unsigned char *p, const unsigned char *e)
{
    stop_n = (size_t)(e - p) < sizeof stop_text ? (size_t)(e - p) : sizeof stop_text;
    memcpy(stop_text, p, stop_n);
}

static bool ws(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Decimal text of v >= 0, in one of four buffers, so that a note can use
// several at once ("%ld" is 32 bits wide on Windows).
static const char *num(int64_t v)
{
    static char b[4][24];
    static int k;
    char *s = b[k++ & 3] + 23;
    *s = 0;
    do *--s = (char)('0' + v % 10); while (v /= 10);
    return s;
}

// A note is written out whole, in one write.
static void note_begin() { err->tty = false; }
static void note_end()
{
    flush(err);
    err->tty = true;
}

// "line L, column C" of the byte at offset off, or "byte B" where the file
// cannot be read again (a pipe). Lines are counted by reading it once more.
static void where(int64_t off)
{
    static unsigned char buf[1 << 16];
    int64_t line = 1, start = 0, at = 0;
    bool ok = os_size(fp[0]->fd) >= off;
    while (ok && at < off) {
        int64_t want = off - at < (int64_t)sizeof buf ? off - at : (int64_t)sizeof buf;
        long r = os_read_at(fp[0]->fd, buf, (size_t)want, at);
        if (r <= 0) { ok = false; break; }
        for (long k = 0; k < r; k++)
            if (buf[k] == '\n') { line++; start = at + k + 1; }
        at += r;
    }
    // the byte-order mark is no part of the first line's columns
    if (line == 1 && found.bom) start = 3;
    if (ok) print(err, "line %s, column %s", num(line), num(off - start + 1));
    else print(err, "byte %s", num(off + 1));
}

// Up to 30 bytes where the reading stopped, printable, the rest escaped.
static void shown()
{
    char b[30 * 4 + 1];
    size_t n = 0;
    for (size_t k = 0; k < stop_n && k < 30; k++) {
        unsigned char c = stop_text[k];
        const char *esc = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : c == '"' ? "\\\"" : c == '\\' ? "\\\\" : nullptr;
        if (esc) { memcpy(b + n, esc, 2); n += 2; }
        else if (c >= 32 && c < 127) b[n++] = (char)c;
        else {
            b[n++] = '\\';
            b[n++] = 'x';
            b[n++] = "0123456789abcdef"[c >> 4];
            b[n++] = "0123456789abcdef"[c & 15];
        }
    }
    b[n] = 0;
    print(err, "\"%s\"", b);
}

// The likeliest cause of a stop, judged from the bytes at the stop to the
// end of their line.
static void hint(const char *name, long read)
{
    size_t eol = 0;
    while (eol < stop_n && stop_text[eol] != '\n') eol++;
    const unsigned char *s = stop_text;
    bool nul = memchr(s, 0, stop_n) || (stop_n >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF)));
    bool semi = memchr(s, ';', eol), comma = memchr(s, ',', eol);
    // a blank or tab with something after it, later on the line
    bool spaced = false;
    for (size_t k = 1; k + 1 < eol; k++)
        if ((s[k] == ' ' || s[k] == '\t') && !ws(s[k + 1])) spaced = true;
    bool utf16 = nul && (stop_n < 2 || s[0] != 0 || s[1] != 0);
    bool bom = stop_n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
    bool text = s[0] >= 32 && s[0] < 127;
    print(err, "lindrel: hint: ");
    if (utf16) print(err, "the file looks like UTF-16; convert it: iconv -f UTF-16 -t UTF-8 %s > clean.txt", name);
    else if (nul) print(err, "NUL bytes: this is not a text file, or not all of it was written.");
    else if (bom) print(err, "a byte-order mark, which belongs only at the very start of a file: files joined together?");
    else if (semi) print(err, "semicolons between the columns, with decimal commas? tr ';,' ' .' < %s > clean.txt", name);
    else if (s[0] == ',' && eol > 1 && s[1] >= '0' && s[1] <= '9' && spaced)
        print(err, "decimal commas? tr ',' '.' < %s > clean.txt", name);
    else if (s[0] == ',') print(err, "commas between the columns? tr ',' ' ' < %s > clean.txt", name);
    else if (!text) print(err, "bytes that are not text: is this a binary file?");
    else if (read == 0 && comma)
        print(err, "a header line, and commas between the columns? tail -n +2 %s | tr ',' ' ' > clean.txt", name);
    else if (read == 0) print(err, "a header line? tail -n +2 %s > clean.txt", name);
    else print(err, "text among the data, such as a trailer line? Only the samples before it were read.");
    print(err, "\n");
}

// The first line, among the first 1,000 lines wholly before the stop, that
// holds a number of numbers other than two; its count goes to *k.
static int64_t odd_line(int *k)
{
    size_t lim = head_n;
    if (found.stop >= 0 && (uint64_t)found.stop < lim) lim = (size_t)found.stop;
    const unsigned char *p = head + (found.bom ? 3 : 0), *e = head + lim;
    // the last line counts only when it ends within these bytes, or the
    // file ends with it
    bool to_end = found.stop < 0 && !rfail && (int64_t)head_n == found.size;
    for (int64_t line = 1; line <= 1000 && p < e; line++) {
        const unsigned char *le = (const unsigned char *)memchr(p, '\n', (size_t)(e - p));
        if (!le && !to_end) break;
        if (!le) le = e;
        int n = 0;
        for (const unsigned char *q = p; q < le;) {
            if (ws(*q)) { q++; continue; }
            double v;
            bool ok;
            size_t took = scan_number(q, le, &v, &ok);
            if (!ok) return -1; // not numbers: the stop says more
            q += took;
            n++;
        }
        if (n != 0 && n != 2) {
            *k = n;
            return line;
        }
        p = le + 1;
    }
    return -1;
}

// Before the walk: a grid whose times do not move, or whose record text
// cannot tell them apart.
void report_grid() {}

void report_input()
{
    const char *name = fname[0];
    long read = (long)last + 1;
    if (found.stop >= 0 && !full && !rfail) {
        note_begin();
        print(err, "lindrel: %s, ", name);
        where(found.stop);
        print(err, ": the reading stopped at ");
        shown();
        print(err, "; %s %s read.\n", num(read), read == 1 ? "sample was" : "samples were");
        hint(name, read);
        note_end();
    }
    if (last < 0 && found.stop < 0 && !rfail) {
        note_begin();
        print(err, "lindrel: %s holds no sample: %s\n", name,
              found.size == 0 ? "the file is empty." : "only white space.");
        note_end();
    }
    int k;
    int64_t line = odd_line(&k);
    if (line > 0) {
        note_begin();
        print(err, "lindrel: %s, line %s holds %s %s; numbers are paired in order across lines, so ", name, num(line),
              num(k), k == 1 ? "number" : "numbers");
        if (k == 1) print(err, "from there on the pairs are not the lines.\n");
        else
            print(err, "the columns are mixed.\nlindrel: hint: keep the first two columns: awk '{ print $1, $2 }' %s > clean.txt\n",
                  name);
        note_end();
    }
    if (found.back > 0) {
        char now[24], before[24];
        now[text_e(now, t[found.back])] = 0;
        before[text_e(before, t[found.back - 1])] = 0;
        note_begin();
        print(err, "lindrel: %s, ", name);
        where(found.back_at);
        print(err, ": the time %s comes after %s; where times go back, each grid time takes the first pair of samples around it.\n",
              now, before);
        note_end();
    }
}
