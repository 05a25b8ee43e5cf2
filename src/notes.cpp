// Notes on the input, on standard error: what a user should know about a
// time history that was read without failure but perhaps not as meant (a
// header, commas, comment lines, a third column, a column of amplitudes,
// UTF-16, times that go back, nothing at all). The console transcript and the resampled file never see them.
//
// Notes on the grid come before the walk: a first time so large that the
// grid stands still, or that the records' time text cannot tell the grid
// times apart. A hint names a command that mends the file, quoted to be
// pasted into a shell, and writing NAME-clean.txt beside a.out, never the
// input.
//
// Nothing here costs a clean run more than a few steps: the reader only
// keeps the first bytes of the file and notes where it stopped or where a
// time went back; lines are counted afterwards, and only when there is
// something to say.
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

// --- the note being written ---
//
// A note is collected whole and goes out in one write, whatever its length,
// so that runs sharing standard error (a batch under xargs -P) cannot cut
// into each other's lines. The longest holds a name three times over (shown,
// quoted, and what the hint's output is called after), each escaped at up
// to four bytes a byte; a name given as an argument may be 128 KiB.
static const size_t NOTE_LIM = 1 << 20;
static char notebuf[NOTE_LIM + 16];
static stream note = {NO_FILE, false, false, NOTE_LIM, 0, 0, notebuf, true};

static void note_begin() { note.n = note.chars = 0; }
static void note_end()
{
    note.fd = err->fd;
    flush(&note);
}

// A control byte as an escape of two or four characters at b; returns the
// number written.
static int esc(char *b, unsigned char c)
{
    const char *e = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
    if (e) { memcpy(b, e, 2); return 2; }
    b[0] = '\\';
    b[1] = 'x';
    b[2] = "0123456789abcdef"[c >> 4];
    b[3] = "0123456789abcdef"[c & 15];
    return 4;
}

static bool ctl(unsigned char c) { return c < 32 || c == 127; }

// Text into the note through a small buffer that is written out when full.
static char pend[256];
static size_t pend_n;
static void put_c(char c)
{
    if (pend_n == sizeof pend - 1) {
        pend[pend_n] = 0;
        print(&note, "%s", pend);
        pend_n = 0;
    }
    pend[pend_n++] = c;
}
static void put_s(const char *s)
{
    while (*s) put_c(*s++);
}
static void put_done()
{
    pend[pend_n] = 0;
    print(&note, "%s", pend);
    pend_n = 0;
}

// A name as it is shown in a note: its control bytes escaped, so that a
// line feed in a name cannot start a line of its own.
static void put_name(const char *s)
{
    for (; *s; s++) {
        char b[4];
        if (ctl((unsigned char)*s)) for (int k = 0, n = esc(b, (unsigned char)*s); k < n; k++) put_c(b[k]);
        else put_c(*s);
    }
    put_done();
}

// A name as a shell takes it: bare when it holds only letters, digits and
// "._/-", else in single quotes (a quote as '\''), or, when it holds a
// control byte, in $'...' with the byte escaped, so that the command stays
// on one line. A name beginning with "-" is given as ./-..., so that no
// command takes it for an option.
static void put_sh(const char *s)
{
    bool bare = *s != 0, c_esc = false;
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        unsigned char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '/' || c == '-'))
            bare = false;
        if (ctl(c)) c_esc = true;
    }
    if (!bare) put_s(c_esc ? "$'" : "'");
    if (*s == '-') put_s("./");
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        char b[4];
        if (bare) put_c(*s);
        else if (c_esc && ctl(c)) for (int k = 0, n = esc(b, c); k < n; k++) put_c(b[k]);
        else if (c_esc && (c == '\'' || c == '\\')) put_c('\\'), put_c(*s);
        else if (c == '\'') put_s("'\\''");
        else put_c(*s);
    }
    if (!bare) put_c('\'');
    put_done();
}

// The name a hint's command writes to: the input's name without its folder
// and extension, then "-clean.txt", in the working directory, where a.out
// could be written. A name that such a hint made ("NAME-clean",
// "NAME-clean2") gives the next number, so that a second hint never reads
// and writes one file; and a name that leads to the input all the same (a
// link) is passed over.
static const char *clean_name()
{
    static char b[NAME_LEN + 32];
    const char *s = fname[0];
    for (const char *p = fname[0]; *p; p++)
        if (*p == '/' || *p == '\\') s = p + 1;
    size_t n = strlen(s);
    for (size_t i = n; i > 1; i--)
        if (s[i - 1] == '.') { n = i - 1; break; }
    // "-clean" and up to six digits at the end: the number of the last
    long k = 0;
    size_t d = n;
    while (d > 0 && n - d < 6 && s[d - 1] >= '0' && s[d - 1] <= '9') d--;
    if (d >= 6 && memcmp(s + d - 6, "-clean", 6) == 0) {
        k = d == n ? 1 : 0;
        for (size_t i = d; i < n; i++) k = k * 10 + (s[i] - '0');
        n = d - 6;
    }
    for (size_t i = 0; i < n; i++) b[i] = ctl((unsigned char)s[i]) ? '_' : s[i];
    for (int tries = 0; tries < 100; tries++) {
        k++;
        char *e = b + n;
        memcpy(e, "-clean", 6);
        e += 6;
        if (k > 1) e += strlen(strcpy(e, num(k)));
        strcpy(e, ".txt");
        if (!fp[0] || !os_same_file(fp[0]->fd, b)) break;
    }
    return b;
}

// "COMMAND NAME > OUTPUT" of a hint, with the input's name and the output's
// quoted; pipe, when not null, comes between the name and the output.
static void command(const char *cmd, const char *pipe = nullptr)
{
    print(&note, "%s", cmd);
    put_sh(fname[0]);
    if (pipe) print(&note, "%s", pipe);
    print(&note, " > ");
    put_sh(clean_name());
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
    if (ok) print(&note, "line %s, column %s", num(line), num(off - start + 1));
    else print(&note, "byte %s", num(off + 1));
}

// Up to 30 bytes where the reading stopped, printable, the rest escaped.
static void shown()
{
    char b[30 * 4 + 1];
    size_t n = 0;
    for (size_t k = 0; k < stop_n && k < 30; k++) {
        unsigned char c = stop_text[k];
        if (c == '"' || c == '\\') b[n++] = '\\', b[n++] = (char)c;
        else if (c >= 32 && c < 127) b[n++] = (char)c;
        else n += esc(b + n, c);
    }
    b[n] = 0;
    print(&note, "\"%s\"", b);
}

// True when the byte at offset off begins a line.
static bool line_start(int64_t off)
{
    if (off == 0 || (found.bom && off == 3)) return true;
    unsigned char c;
    if ((uint64_t)off <= head_n) c = head[off - 1];
    else if (os_read_at(fp[0]->fd, &c, 1, off - 1) != 1) return false;
    return c == '\n';
}

// The word nan or inf (infinity), in any case and with a sign or none, at s.
static bool nan_inf(const unsigned char *s, size_t n)
{
    size_t k = n > 0 && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    static const char *const words[] = {"infinity", "nan", "inf"};
    for (const char *w : words) {
        size_t m = strlen(w), i = 0;
        while (i < m && k + i < n && (s[k + i] | 0x20) == w[i]) i++;
        if (i < m) continue;
        unsigned char next = k + m < n ? s[k + m] | 0x20 : ' ';
        if (next < 'a' || next > 'z') return true;
    }
    return false;
}

// The separators of a line of numbers [p, e): a semicolon, a comma between
// columns, or decimal commas (a comma between digits, blanks or tabs between
// the columns).
enum { PLAIN, SEMI, COMMA, DECIMAL };
static int separators(const unsigned char *p, const unsigned char *e)
{
    while (e > p && ws(e[-1])) e--;
    while (p < e && ws(*p)) p++;
    if (memchr(p, ';', (size_t)(e - p))) return SEMI;
    if (!memchr(p, ',', (size_t)(e - p))) return PLAIN;
    bool spaced = false, between = true;
    for (const unsigned char *q = p; q < e; q++) {
        if (*q == ' ' || *q == '\t') spaced = true;
        if (*q == ',' && !(q > p && q + 1 < e && q[-1] >= '0' && q[-1] <= '9' && q[1] >= '0' && q[1] <= '9'))
            between = false;
    }
    return spaced && between ? DECIMAL : COMMA;
}

// The lines at the top of the file above the first that begins with a
// number, with that line's separators in *sep; -1 when the kept bytes do
// not reach such a line. How far the reader looked ahead of the stop
// must not change the answer: a regular file's first bytes are read again
// up to HEAD, and from a pipe only the bytes that every reading has read
// by then count, those up to 351 past the stop.
static int64_t header_lines(int *sep)
{
    int64_t size = os_size(fp[0]->fd);
    if (size > (int64_t)head_n && head_n < HEAD) {
        long r = read_again(head + head_n, HEAD - head_n, (int64_t)head_n);
        if (r > 0) head_n += (size_t)r;
    }
    size_t lim = head_n;
    if (size < 0 && (uint64_t)found.stop + 351 < lim) lim = (size_t)found.stop + 351;
    const unsigned char *p = head + (found.bom ? 3 : 0), *e = head + lim;
    for (int64_t line = 0; p < e; line++) {
        const unsigned char *le = (const unsigned char *)memchr(p, '\n', (size_t)(e - p));
        if (!le) le = e;
        const unsigned char *q = p;
        while (q < le && (*q == ' ' || *q == '\t')) q++;
        double v;
        bool ok;
        if (q < le && scan_number(q, le, &v, &ok) && ok) {
            *sep = separators(q, le);
            return line;
        }
        p = le + 1;
    }
    return -1;
}

static const char *const tr_of[] = {nullptr, " | tr ';,' ' .'", " | tr ',' ' '", " | tr ',' '.'"};

// The likeliest cause of a stop, judged from the bytes at the stop to the
// end of their line, and for a header from the first line of numbers.
static void hint(long read)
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
    print(&note, "lindrel: hint: ");
    if (utf16) command("the file looks like UTF-16; convert it: iconv -f UTF-16 -t UTF-8 ");
    else if (nul) print(&note, "NUL bytes: this is not a text file, or not all of it was written.");
    else if (bom) print(&note, "a byte-order mark, which belongs only at the very start of a file: files joined together?");
    else if (s[0] == '#' && line_start(found.stop)) command("comment lines? drop them: grep -v '^#' ");
    else if (nan_inf(s, eol)) {
        print(&note, "nan and inf are words, not numbers, here; find them: grep -n -i -E 'nan|inf' ");
        put_sh(fname[0]);
    } else if (read == 0 && text && s[0] != ',' && s[0] != ';') {
        // a header: the lines above the numbers go, and the numbers are
        // judged by their first line
        int sep = PLAIN;
        int64_t k = header_lines(&sep);
        if (k < 1) {
            k = 1;
            sep = comma ? COMMA : PLAIN;
        }
        static const char *const also[] = {"", ", and semicolons between the columns, with decimal commas",
                                           ", and commas between the columns", ", and decimal commas"};
        if (k == 1) print(&note, "a header line%s? ", also[sep]);
        else print(&note, "%s header lines%s? ", num(k), also[sep]);
        print(&note, "tail -n +%s ", num(k + 1));
        command("", tr_of[sep]);
    } else if (semi) command("semicolons between the columns, with decimal commas? tr ';,' ' .' < ");
    else if (s[0] == ',' && eol > 1 && s[1] >= '0' && s[1] <= '9' && spaced) command("decimal commas? tr ',' '.' < ");
    else if (s[0] == ',') command("commas between the columns? tr ',' ' ' < ");
    else if (!text) print(&note, "bytes that are not text: is this a binary file?");
    else print(&note, "text among the data, such as a trailer line? Only the samples before it were read.");
    print(&note, "\n");
}

// What the first 1,000 lines wholly before the stop hold, in numbers a
// line: the first line with other than two (its count in *k), and its
// shape (*shape): ONES when every line holds one number (a column of
// amplitudes), ROWS when every line holds the same count above two, the
// last perhaps fewer, and their first numbers do not rise as times would
// (rows of amplitudes at a fixed step).
enum { MIXED, ONES, ROWS };
static int64_t odd_line(int *k, int *shape)
{
    size_t lim = head_n;
    if (found.stop >= 0 && (uint64_t)found.stop < lim) lim = (size_t)found.stop;
    const unsigned char *p = head + (found.bom ? 3 : 0), *e = head + lim;
    // the last line counts only when it ends within these bytes, or the
    // file ends with it
    bool to_end = found.stop < 0 && !rfail && (int64_t)head_n == found.size;
    int64_t odd = -1, whole = 0;
    int first = 0;
    bool same = true, shorter = false, rising = true;
    double prev = 0;
    for (int64_t line = 1; line <= 1000 && p < e; line++) {
        const unsigned char *le = (const unsigned char *)memchr(p, '\n', (size_t)(e - p));
        if (!le && !to_end) break;
        if (!le) le = e;
        int n = 0;
        double v0 = 0;
        for (const unsigned char *q = p; q < le;) {
            if (ws(*q)) { q++; continue; }
            double v;
            bool ok;
            size_t took = scan_number(q, le, &v, &ok);
            // not numbers: the stop says more, and the lines end here
            if (!ok) {
                *shape = MIXED;
                return odd;
            }
            if (n++ == 0) v0 = v;
            q += took;
        }
        p = le + 1;
        if (n == 0) continue;
        if (n != 2 && odd < 0) {
            odd = line;
            *k = n;
        }
        if (!first) first = n;
        else {
            if (shorter || n > first) same = false;
            if (n < first) shorter = true;
            if (!(v0 > prev)) rising = false;
        }
        if (n == first) whole++;
        prev = v0;
    }
    *shape = !same || whole < 2 ? MIXED : first == 1 ? ONES : first > 2 && !rising ? ROWS : MIXED;
    return odd;
}

// "lindrel: NAME" at the start of a note.
static void named() { print(&note, "lindrel: "), put_name(fname[0]); }

// Before the walk: a grid whose times do not move, or whose record text
// cannot tell them apart. The walk takes the grid steps i with
// i * dt + t[0] <= t[last], and these times never fall as i grows, so
// bisections find how many there are, and how many stay at t[0].
static int64_t steps_to(double tl)
{
    int64_t lo = 0, hi = INT32_MAX; // the walk is refused unless step INT32_MAX passes t[last]
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if ((double)mid * dt + t[0] > tl) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The note is given when the first step leaves the time where it is, or
// when two of the texts of steps 0 to 3 are equal: where a unit of the
// text's eighth digit is more than dt, three steps span at most two units,
// and two of four successive texts are always alike.
void report_grid()
{
    const double t0 = t[0];
    int64_t n = steps_to(t[last]);
    if (n < 2) return;
    bool still = dt + t0 == t0, alike = false;
    char b[4][24];
    for (int i = 0; i < 4 && i < n; i++) {
        b[i][text_e(b[i], (double)i * dt + t0)] = 0;
        if (i > 0 && !strcmp(b[i], b[i - 1])) alike = true;
    }
    if (!still && !alike) return;
    // a record is some 33 bytes
    double bytes = (double)(n + 1) * 33;
    const char *unit = bytes >= 1e9 ? "GB" : bytes >= 1e6 ? "MB" : "kB";
    double size = bytes / (bytes >= 1e9 ? 1e9 : bytes >= 1e6 ? 1e6 : 1e3);
    note_begin();
    named();
    if (still) {
        int64_t k = steps_to(t0);
        print(&note, ": the first time, %s, is too large for a step of %.4g s to move it: the grid time stands still there for %s %s",
              b[0], dt, num(k), k == 1 ? "step" : "steps");
    } else
        print(&note, ": at the first time, %s, the records' times (eight digits) cannot tell grid times %.4g s apart: successive records will show the same time",
              b[0], dt);
    print(&note, "; up to %s records, about %.4g %s, will be written.\n", num(n + 1), size, unit);
    print(&note, "lindrel: hint: make the times relative to the first: ");
    command("awk -v OFMT=%.15g 'NF { if (!n++) t0 = $1; print $1 - t0, $2 }' ");
    print(&note, "\n");
    note_end();
}

// Why a data file did not open, after the console's line.
void report_open(const char *name, const char *why)
{
    note_begin();
    print(&note, "lindrel: cannot open ");
    put_name(name);
    print(&note, ": %s\n", why);
    note_end();
}

void report_input()
{
    long read = (long)last + 1;
    if (found.stop >= 0 && !full && !rfail) {
        note_begin();
        named();
        print(&note, ", ");
        where(found.stop);
        print(&note, ": the reading stopped at ");
        shown();
        print(&note, "; %s %s read.\n", num(read), read == 1 ? "sample was" : "samples were");
        hint(read);
        note_end();
    }
    if (last < 0 && found.stop < 0 && !rfail) {
        note_begin();
        named();
        print(&note, " holds no sample: %s\n", found.size == 0 ? "the file is empty." : "only white space.");
        note_end();
    }
    int k, shape;
    int64_t line = odd_line(&k, &shape);
    if (line > 0) {
        note_begin();
        named();
        print(&note, ", line %s holds %s %s; numbers are paired in order across lines, so ", num(line), num(k),
              k == 1 ? "number" : "numbers");
        print(&note, k == 1 ? "from there on the pairs are not the lines.\n" : "the columns are mixed.\n");
        if (shape == ONES)
            command("lindrel: hint: one column of amplitudes at a fixed step? put the step in seconds for STEP: "
                    "awk -v dt=STEP -v OFMT=%.15g 'NF { print n++ * dt, $1 }' ");
        else if (shape == ROWS)
            command("lindrel: hint: rows of amplitudes at a fixed step? put the step in seconds for STEP: "
                    "awk -v dt=STEP -v OFMT=%.15g '{ for (i = 1; i <= NF; i++) print n++ * dt, $i }' ");
        else if (k > 2) command("lindrel: hint: keep the first two columns: awk '{ print $1, $2 }' ");
        if (shape != MIXED || k > 2) print(&note, "\n");
        note_end();
    }
    if (found.back > 0) {
        char now[24], before[24];
        now[text_e(now, t[found.back])] = 0;
        before[text_e(before, t[found.back - 1])] = 0;
        note_begin();
        named();
        print(&note, ", ");
        where(found.back_at);
        print(&note, ": the time %s comes after %s; where times go back, each grid time takes the first pair of samples around it.\n",
              now, before);
        note_end();
    }
}
