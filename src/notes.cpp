// Notes on the input, on standard error: what a user should know about a
// time history that was read without failure but perhaps not as meant (a
// header, commas, comment lines, a third column, a column of amplitudes,
// UTF-16, times that go back, amplitudes that are not there, nothing at all).
// The console transcript and the resampled file never see them.
//
// Notes on the grid come before the walk: a first time so large that the
// grid stands still, or that the records' time text cannot tell the grid
// times apart, from the start or later on. A hint names a command that
// mends the file, quoted to be pasted into a shell, and writing the clean
// name of clean.h (FILE-clean.txt) beside a.out, never the input.
//
// Nothing here costs a clean run more than a few steps: the reader only
// keeps the first bytes of the file and notes where it stopped or where a
// time went back; lines are counted afterwards, and only when there is
// something to say.
#include "lindrel.h"
#include "clean.h"

#include <cstring>
#include <string_view>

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

// Amplitudes that were not numbers and count as 0: how many, the first
// and the last (sample index, offset where the amplitude should stand, and
// whether the file ended there).
static int32_t zero_n, zero_k, zlast_k;
static int64_t zero_at, zlast_at;
static bool zero_end;

void keep_zero(int32_t k, int64_t off, bool end)
{
    if (zero_n++ == 0) zero_k = k, zero_at = off, zero_end = end;
    zlast_k = k;
    zlast_at = off;
}

// Where a full store left the file unread: the first number not taken.
static int64_t unread_at;
void keep_unread(int64_t off) { unread_at = off; }

void reset_notes() { head_n = stop_n = 0, zero_n = 0, unread_at = 0; }

void keep_stop(const unsigned char *p, const unsigned char *e)
{
    stop_n = (size_t)(e - p) < sizeof stop_text ? (size_t)(e - p) : sizeof stop_text;
    memcpy(stop_text, p, stop_n);
}

static bool ws(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Lines end with a line feed, a carriage return, or the two in that order:
// old Mac exports end them with a carriage return alone, and a count by
// line feeds would take such a file for one line.
static bool is_eol(unsigned char c) { return c == '\n' || c == '\r'; }
static const unsigned char *eol(const unsigned char *p, const unsigned char *e)
{
    while (p < e && !is_eol(*p)) p++;
    return p;
}
// The start of the next line, after the line end at le (< e).
static const unsigned char *past(const unsigned char *le, const unsigned char *e)
{
    return le + (*le == '\r' && le + 1 < e && le[1] == '\n' ? 2 : 1);
}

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

// The name a hint's command writes to: the input's clean name (clean.h),
// in the working directory, where a.out could be written; a name that
// leads to the input all the same (a link) is passed over.
static const char *clean()
{
    static char b[NAME_LEN + 64];
    for (int k = 1; k <= 100; k++)
        if (!clean_name(b, sizeof b, fname[0], nullptr, k) || !fp[0] || !os_same_file(fp[0]->fd, b)) break;
    return b;
}

// Lines of the input end with a carriage return alone (among the bytes
// every reading has read): tail, grep and awk count lines by line feeds,
// so their hints read the file through tr '\r' '\n' first.
static bool cr;

// "COMMAND NAME > OUTPUT" of a hint, with the input's name and the output's
// quoted; pipe, when not null, comes between the name and the output.
static void command(const char *cmd, const char *pipe = nullptr)
{
    print(&note, "%s", cmd);
    put_sh(fname[0]);
    if (pipe) print(&note, "%s", pipe);
    print(&note, " > ");
    put_sh(clean());
}

// A hint whose command works line by line: "LEAD PROG NAME PIPE > OUTPUT",
// or, where lines end with a carriage return alone, "LEAD tr '\r' '\n' <
// NAME | PROG PIPE > OUTPUT", so that no line holds the whole file.
static void by_lines(const char *lead, const char *prog, const char *pipe = nullptr)
{
    print(&note, "%s", lead);
    if (cr) {
        print(&note, "tr '\\r' '\\n' < ");
        put_sh(fname[0]);
        print(&note, " | %s", prog);
    } else {
        print(&note, "%s ", prog);
        put_sh(fname[0]);
    }
    if (pipe) print(&note, "%s", pipe);
    print(&note, " > ");
    put_sh(clean());
}

// "line L, column C" of the byte at offset off, or "byte B" where the file
// cannot be read again (a pipe). Lines are counted by reading it once more.
static void where(int64_t off)
{
    static unsigned char buf[1 << 16];
    int64_t line = 1, start = 0, at = 0;
    unsigned char prev = 0;
    bool ok = os_size(fp[0]->fd) >= off;
    while (ok && at < off) {
        int64_t want = off - at < (int64_t)sizeof buf ? off - at : (int64_t)sizeof buf;
        long r = os_read_at(fp[0]->fd, buf, (size_t)want, at);
        if (r <= 0) { ok = false; break; }
        for (long k = 0; k < r; k++) {
            // a carriage return ends a line, and a line feed unless it
            // follows one
            unsigned char c = buf[k];
            if (c == '\r' || (c == '\n' && prev != '\r')) line++;
            if (is_eol(c)) start = at + k + 1;
            prev = c;
        }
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
    return is_eol(c);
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

// The kept bytes that every reading of the input has read, however far the
// reader looked ahead of a stop: a regular file's first HEAD (complete_head
// reads them again where the reading stopped short), and from a pipe those
// up to 351 past the stop.
static size_t kept()
{
    size_t lim = head_n;
    if (found.stop >= 0 && os_size(fp[0]->fd) < 0 && (uint64_t)found.stop + 351 < lim) lim = (size_t)found.stop + 351;
    return lim;
}

// The first bytes of a regular file that the reading did not reach, read
// again up to HEAD, so that every question below sees the same bytes.
static void complete_head()
{
    int64_t size = os_size(fp[0]->fd);
    if (size > (int64_t)head_n && head_n < HEAD) {
        long r = read_again(head + head_n, HEAD - head_n, (int64_t)head_n);
        if (r > 0) head_n += (size_t)r;
    }
}

// A carriage return not followed by a line feed, within the first lim kept
// bytes (one at the very end may yet be followed by one).
static bool lone_cr(size_t lim)
{
    for (size_t k = 0; k + 1 < lim; k++)
        if (head[k] == '\r' && head[k + 1] != '\n') return true;
    return false;
}

// The lines at the top of the file above the first that begins with a
// number, with that line's separators in *sep and its start in *at; -1
// when the kept bytes do not reach such a line.
static int64_t header_lines(int *sep, const unsigned char **at)
{
    const unsigned char *p = head + (found.bom ? 3 : 0), *e = head + kept();
    for (int64_t line = 0; p < e; line++) {
        const unsigned char *le = eol(p, e);
        const unsigned char *q = p;
        while (q < le && (*q == ' ' || *q == '\t')) q++;
        double v;
        bool ok;
        if (q < le && scan_number(q, le, &v, &ok) && ok) {
            *sep = separators(q, le);
            *at = p;
            return line;
        }
        p = le < e ? past(le, e) : e;
    }
    return -1;
}

static const char *const tr_of[] = {nullptr, " | tr ';,' ' .'", " | tr ',' ' '", " | tr ',' '.'"};

// What the lines in [p, e) hold, in numbers a line, up to 1,000 lines: the
// first line with other than two (its number from 1 in the range, its
// count in *k), and its shape (*shape): ONES when every line holds one
// number (a column of amplitudes), ROWS when every line holds the same
// count above two, the last perhaps fewer, and their first numbers do not
// rise as times would (rows of amplitudes at a fixed step). The last line
// counts only when it ends within the range, or to_end says the file ends
// there. A line of other than numbers ends the count, with no shape.
enum { MIXED, ONES, ROWS };
static int64_t lines_of(const unsigned char *p, const unsigned char *e, bool to_end, int *k, int *shape)
{
    int64_t odd = -1, whole = 0;
    int first = 0;
    bool same = true, shorter = false, rising = true;
    double prev = 0;
    for (int64_t line = 1; line <= 1000 && p < e; line++) {
        const unsigned char *le = eol(p, e);
        if (le == e && !to_end) break;
        int n = 0;
        double v0 = 0;
        for (const unsigned char *q = p; q < le;) {
            if (ws(*q)) { q++; continue; }
            double v;
            bool ok;
            size_t took = scan_number(q, le, &v, &ok);
            if (!ok) {
                *shape = MIXED;
                return odd;
            }
            if (n++ == 0) v0 = v;
            q += took;
        }
        p = le < e ? past(le, e) : e;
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

// The lines wholly before the stop, among the kept bytes (the last line of
// the file counts when the file ends within them).
static int64_t odd_line(int *k, int *shape)
{
    size_t lim = head_n;
    if (found.stop >= 0 && (uint64_t)found.stop < lim) lim = (size_t)found.stop;
    bool to_end = found.stop < 0 && !rfail && (int64_t)head_n == found.size;
    return lines_of(head + (found.bom ? 3 : 0), head + lim, to_end, k, shape);
}

// --- a step that a header states ---
//
// "DT= .0050", "delta: 0.01", "Sampling Freq(Hz) 100Hz", "100 sps": the
// number's text as written, for a step in seconds, or for a rate in
// samples a second (*rate). Only plain positive numbers of a few
// characters count, so the text goes into a command as it stands.

static bool word_at(const unsigned char *p, const unsigned char *s, const unsigned char *e, const char *w)
{
    auto alnum = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c >= '0' && c <= '9'; };
    if (p > s && (alnum(p[-1]) || p[-1] == '_')) return false;
    size_t n = strlen(w);
    if ((size_t)(e - p) < n) return false;
    for (size_t i = 0; i < n; i++)
        if ((p[i] | ((w[i] >= 'a' && w[i] <= 'z') ? 0x20 : 0)) != (unsigned char)w[i]) return false;
    return p + n == e || !(alnum(p[n]) || p[n] == '_');
}

// The positive number at p (within e) as text in b (cap 32): its length, 0
// when there is none.
static size_t step_text(const unsigned char *p, const unsigned char *e, char *b)
{
    double v;
    bool ok;
    size_t n = scan_number(p, e, &v, &ok);
    if (!ok || n == 0 || n > 24 || !(v > 0) || v - v != 0 || *p == '-') return 0;
    if (*p == '+') p++, n--;
    memcpy(b, p, n);
    b[n] = 0;
    return n;
}

static bool stated_step(const unsigned char *s, const unsigned char *e, char *b, bool *rate)
{
    for (const unsigned char *p = s; p < e; p++) {
        const unsigned char *q = nullptr;
        bool r = false;
        if (word_at(p, s, e, "dt")) q = p + 2;
        else if (word_at(p, s, e, "delta")) q = p + 5;
        else if (word_at(p, s, e, "sps")) q = p + 3, r = true;
        else if (e - p >= 17 && word_at(p, s, p + 8, "sampling") && word_at(p + 9, s, p + 13, "freq")) {
            q = p + 13, r = true;
            if (e - q >= 4 && (q[0] == '(' && (q[1] | 0x20) == 'h' && (q[2] | 0x20) == 'z' && q[3] == ')')) q += 4;
        } else if (p[0] >= '0' && p[0] <= '9' && (p == s || !((p[-1] >= '0' && p[-1] <= '9') || p[-1] == '.'))) {
            // "100 sps"
            size_t n = step_text(p, e, b);
            const unsigned char *w = p + n;
            while (n && w < e && (*w == ' ' || *w == '\t')) w++;
            if (n && word_at(w, s, e, "sps")) return *rate = true;
            continue;
        }
        if (!q) continue;
        while (q < e && (*q == ' ' || *q == '\t' || *q == '=' || *q == ':')) q++;
        if (step_text(q, e, b)) return *rate = r, true;
    }
    return false;
}

// The awk programs of the fixed-step hints: a column, or rows, of
// amplitudes, each at a step in seconds (dt) or a rate (sps). With the step
// left to the user, the program first checks that STEP was replaced: awk
// reads a word as 0, and every time would be 0.
static const char *const check_step =
    "BEGIN { if (!(dt + 0 > 0 && dt == dt + 0)) { print \"put the step in seconds for STEP, as in dt=0.01\" | \"cat 1>&2\"; exit 1 } } ";
static void step_awk(bool rows, const char *step, bool rate)
{
    print(&note, "awk -v %s=%s -v OFMT=%%.15g '%s", rate ? "sps" : "dt", step ? step : "STEP", step ? "" : check_step);
    // "n++ / sps" would read as the start of a pattern to some awks
    if (rows) print(&note, rate ? "{ for (i = 1; i <= NF; i++) { print n / sps, $i; n++ } }'" : "{ for (i = 1; i <= NF; i++) print n++ * dt, $i }'");
    else print(&note, rate ? "NF { print n / sps, $1; n++ }'" : "NF { print n++ * dt, $1 }'");
}

// The fixed-step hint: "LEAD [tr '\r' '\n' < FILE |] [PRE] awk ... [FILE] > OUTPUT".
static void step_hint(const char *lead, bool rows, const char *step, bool rate, int64_t skip)
{
    print(&note, "%s", lead);
    if (cr) {
        print(&note, "tr '\\r' '\\n' < ");
        put_sh(fname[0]);
        print(&note, " | ");
        if (skip) print(&note, "tail -n +%s | ", num(skip + 1));
    } else if (skip) {
        print(&note, "tail -n +%s ", num(skip + 1));
        put_sh(fname[0]);
        print(&note, " | ");
    }
    step_awk(rows, step, rate);
    if (!cr && !skip) print(&note, " "), put_sh(fname[0]);
    print(&note, " > ");
    put_sh(clean());
}

// --- formats that lindrel-import reads ---
//
// Told by their first bytes, as the import's readers tell them; lindrel
// only names the command. ONE: the import writes one file, the clean name;
// SEVERAL: it may write one a channel, and names them.
enum { NOT_IMPORTED, ONE, SEVERAL };

static uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint32_t be32(const unsigned char *p) { return p[3] | p[2] << 8 | p[1] << 16 | (uint32_t)p[0] << 24; }

static bool begins(const unsigned char *p, const unsigned char *e, const char *w)
{
    size_t n = strlen(w);
    return (size_t)(e - p) >= n && memcmp(p, w, n) == 0;
}

static int imported(const char **what)
{
    size_t lim = kept();
    const unsigned char *s = head, *e = head + lim;
    int64_t size = os_size(fp[0]->fd);
    // SAC: a binary header of 632 bytes, its version word (6) at 304, in
    // either byte order
    if (lim >= 308 && (size < 0 || size >= 632) && (le32(s + 304) == 6 || be32(s + 304) == 6)) {
        *what = "a SAC file";
        return ONE;
    }
    // miniSEED 2: a sequence number of six digits or blanks, a quality
    // letter, then a blank or NUL
    if (lim >= 8 && (s[7] == ' ' || s[7] == 0)) {
        bool seq = true;
        for (int k = 0; k < 6; k++) seq &= (s[k] >= '0' && s[k] <= '9') || s[k] == ' ';
        if (seq && memchr("DRQM", s[6], 4)) {
            *what = "a miniSEED file";
            return SEVERAL;
        }
    }
    // WAV: one file a channel where there are several; the count is in the
    // "fmt " chunk
    if (lim >= 12 && begins(s, e, "RIFF") && memcmp(s + 8, "WAVE", 4) == 0) {
        *what = "a WAV file";
        for (size_t at = 12; at + 12 <= lim;) {
            uint32_t n = le32(s + at + 4);
            if (memcmp(s + at, "fmt ", 4) == 0) return (s[at + 10] | s[at + 11] << 8) == 1 ? ONE : SEVERAL;
            if (n > lim) break;
            at += 8 + (size_t)n + (n & 1);
        }
        return SEVERAL;
    }
    if (found.bom) s += 3;
    const unsigned char *l1 = eol(s, e);
    if (begins(s, l1, "PEER NGA STRONG MOTION DATABASE RECORD")) {
        // and a line with NPTS and DT among the next three
        const unsigned char *p = s;
        for (int k = 0; k < 4 && p < e; k++) {
            const unsigned char *le = eol(p, e);
            std::string_view l((const char *)p, (size_t)(le - p));
            if (l.find("NPTS") != l.npos && l.find("DT") != l.npos) {
                *what = "a PEER record";
                return ONE;
            }
            p = le < e ? past(le, e) : e;
        }
    }
    if (std::string_view((const char *)s, (size_t)(l1 - s)).find("(Format v01.20") != std::string_view::npos) {
        *what = "a COSMOS record";
        return SEVERAL;
    }
    static const char *const one[][2] = {
        {"Origin Time", "a K-NET or KiK-net record"}, {"EVENT_NAME:", "an ESM record"}, {"TIMESERIES ", "mseed2ascii text"}};
    for (auto &f : one)
        if (begins(s, l1, f[0])) {
            *what = f[1];
            return f[0][0] == 'T' ? SEVERAL : ONE;
        }
    return NOT_IMPORTED;
}

static void import_hint(int kind, const char *what)
{
    print(&note, "%s, which lindrel-import converts", what);
    if (kind == ONE) {
        print(&note, ": lindrel-import ");
        put_sh(fname[0]);
        print(&note, " && lindrel ");
        put_sh(clean());
    } else {
        print(&note, "; it may hold several channels, and the import writes a file for each and names them: lindrel-import ");
        put_sh(fname[0]);
        print(&note, " (then lindrel on each file it names)");
    }
}

// The likeliest cause of a stop, judged from the bytes at the stop to the
// end of their line, and for a header from the first line of numbers.
static void hint(long read)
{
    size_t eol_at = 0;
    while (eol_at < stop_n && !is_eol(stop_text[eol_at])) eol_at++;
    const unsigned char *s = stop_text;
    bool nul = memchr(s, 0, stop_n) || (stop_n >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF)));
    bool semi = memchr(s, ';', eol_at), comma = memchr(s, ',', eol_at);
    // a blank or tab with something after it, later on the line
    bool spaced = false;
    for (size_t k = 1; k + 1 < eol_at; k++)
        if ((s[k] == ' ' || s[k] == '\t') && !ws(s[k + 1])) spaced = true;
    bool utf16 = nul && (stop_n < 2 || s[0] != 0 || s[1] != 0);
    bool bom = stop_n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
    bool text = s[0] >= 32 && s[0] < 127;
    const char *what = nullptr;
    int kind = imported(&what);
    print(&note, "lindrel: hint: ");
    if (kind != NOT_IMPORTED) import_hint(kind, what);
    else if (utf16) command("the file looks like UTF-16; convert it: iconv -f UTF-16 -t UTF-8 ");
    else if (nul) print(&note, "NUL bytes: this is not a text file, or not all of it was written.");
    else if (bom) print(&note, "a byte-order mark, which belongs only at the very start of a file: files joined together?");
    else if (s[0] == '#' && line_start(found.stop)) by_lines("comment lines? drop them: ", "grep -v '^#'");
    else if (nan_inf(s, eol_at)) {
        print(&note, "nan and inf are words, not numbers, here; find them: grep -n -i -E 'nan|inf' ");
        put_sh(fname[0]);
    } else if (read == 0 && text && s[0] != ',' && s[0] != ';') {
        // a header: the lines above the numbers go, and the numbers are
        // judged by their first line
        int sep = PLAIN;
        const unsigned char *nums = nullptr;
        int64_t k = header_lines(&sep, &nums);
        if (k < 1) {
            k = 1;
            sep = comma ? COMMA : PLAIN;
        }
        // amplitudes at a step that the header states: the one command
        // that takes the header off and puts the times in
        char step[32];
        bool rate = false;
        int n, shape = MIXED;
        if (nums && sep == PLAIN && stated_step(head, nums, step, &rate)) {
            bool to_end = os_size(fp[0]->fd) == (int64_t)kept();
            lines_of(nums, head + kept(), to_end, &n, &shape);
        }
        static const char *const also[] = {"", ", and semicolons between the columns, with decimal commas",
                                           ", and commas between the columns", ", and decimal commas"};
        if (k == 1) print(&note, "a header line%s", also[sep]);
        else print(&note, "%s header lines%s", num(k), also[sep]);
        if (shape != MIXED) {
            print(&note, ", then %s of amplitudes at the %s it states, %s %s? ", shape == ONES ? "a column" : "rows",
                  rate ? "rate" : "step", step, rate ? "samples a second" : "s");
            step_hint("", shape == ROWS, step, rate, k);
        } else {
            print(&note, "? ");
            char tail[32] = "tail -n +";
            strcat(tail, num(k + 1));
            by_lines("", tail, tr_of[sep]);
        }
    } else if (semi) command("semicolons between the columns, with decimal commas? tr ';,' ' .' < ");
    else if (s[0] == ',' && eol_at > 1 && s[1] >= '0' && s[1] <= '9' && spaced) command("decimal commas? tr ',' '.' < ");
    else if (s[0] == ',') command("commas between the columns? tr ',' ' ' < ");
    else if (!text) print(&note, "bytes that are not text: is this a binary file?");
    else print(&note, "text among the data, such as a trailer line? Only the samples before it were read.");
    print(&note, "\n");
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

// A walk that starts where the record text tells grid times apart may
// reach times where it does not: from about 1,000 s on, where a unit of
// the eighth digit, 1e-4 s, is two steps. The first step there, found by a
// bisection, and the first of two alike texts a few steps on, among the n
// steps of the walk, are noted once. Making the times relative would not
// help, so there is no hint.
static void coarse_later(int64_t n)
{
    int64_t i = steps_to(999.999);
    char b[2][24];
    for (int64_t end = i + 64 < n - 1 ? i + 64 : n - 1; i < end; i++) {
        b[0][text_e(b[0], (double)i * dt + t[0])] = 0;
        b[1][text_e(b[1], (double)(i + 1) * dt + t[0])] = 0;
        if (strcmp(b[0], b[1])) continue;
        note_begin();
        named();
        print(&note, ": from the time %s on, the records' times (eight digits) cannot tell grid times %.4g s apart: successive records will show the same time.\n",
              b[0], dt);
        note_end();
        return;
    }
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
    if (!still && !alike) {
        coarse_later(n);
        return;
    }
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
    by_lines("lindrel: hint: make the times relative to the first: ",
             "awk -v OFMT=%.15g 'NF { if (!n++) t0 = $1; print $1 - t0, $2 }'");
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

// "sample N (time T)" of sample index k.
static void sample(int32_t k)
{
    char b[24];
    b[text_e(b, t[k])] = 0;
    print(&note, "sample %s (time %s)", num((int64_t)k + 1), b);
}

// Line ends counted in [from, size) of a regular file, and one more for a
// last line without one: the lines from the one that holds from to the end.
// Past 64 MiB the rest is judged by the lines of those; *about says so.
// -1 when a read fails: lines that cannot be read are not guessed at.
static int64_t lines_from(int64_t from, int64_t size, bool *about)
{
    static unsigned char buf[1 << 16];
    const int64_t lim = (int64_t)64 << 20;
    int64_t n = 0, at = from;
    unsigned char prev = 0;
    while (at < size && at - from < lim) {
        long r = os_read_at(fp[0]->fd, buf, sizeof buf, at);
        if (r < 0) return -1;
        if (r == 0) break;
        for (long k = 0; k < r; k++) {
            unsigned char c = buf[k];
            if (c == '\r' || (c == '\n' && prev != '\r')) n++;
            prev = c;
        }
        at += r;
    }
    *about = at < size;
    if (*about) return at > from ? (int64_t)((double)n * (double)(size - from) / (double)(at - from)) : 0;
    return n + (at > from && !is_eol(prev));
}

void report_input()
{
    complete_head();
    cr = lone_cr(kept());
    long read = (long)last + 1;
    // the amplitude at the stop, when the stop is where one should stand
    bool zero_stop = zero_n > 0 && found.stop >= 0 && zlast_at == found.stop && zlast_k == last;
    if (found.stop >= 0 && !full && !rfail) {
        note_begin();
        named();
        print(&note, ", ");
        where(found.stop);
        print(&note, ": the reading stopped at ");
        shown();
        print(&note, "; %s %s read", num(read), read == 1 ? "sample was" : "samples were");
        if (zero_stop) {
            print(&note, ", and ");
            sample(last);
            print(&note, " has no amplitude there; it counts as 0");
        }
        print(&note, ".\n");
        hint(read);
        note_end();
    }
    if (full) {
        note_begin();
        named();
        print(&note, ", ");
        where(unread_at);
        print(&note, ": the store is full at %s samples, and the reading stopped there", num(MAX_SAMPLES));
        int64_t size = os_size(fp[0]->fd);
        if (size > unread_at) {
            bool about;
            int64_t n = lines_from(unread_at, size, &about);
            if (n < 0)
                print(&note, "; %s bytes were not read (a read past the stop failed, so their lines were not counted).\n",
                      num(size - unread_at));
            else if (n == 1 && !about)
                print(&note, "; 1 line, %s bytes, was not read.\n", num(size - unread_at));
            else
                print(&note, "; %s%s %s, %s bytes, were not read.\n", about ? "about " : "", num(n), n == 1 ? "line" : "lines",
                      num(size - unread_at));
        } else
            print(&note, "; the rest of the input was not read.\n");
        note_end();
    }
    if (last < 0 && found.stop < 0 && !rfail) {
        note_begin();
        named();
        print(&note, " holds no sample: %s\n", found.size == 0 ? "the file is empty." : "only white space.");
        note_end();
    }
    // amplitudes that are not there, other than the one at the stop: the
    // first is named, and the others counted
    if (zero_n > (zero_stop ? 1 : 0) && !rfail) {
        note_begin();
        named();
        if (!zero_end) print(&note, ", "), where(zero_at);
        print(&note, ": ");
        sample(zero_k);
        print(&note, zero_end ? ", the last, has no amplitude: the file ends after its time; it counts as 0"
                             : " has no amplitude there, only a lone sign or point; it counts as 0");
        if (zero_n > 1) print(&note, ", and so do the amplitudes of %s later %s", num(zero_n - 1), zero_n == 2 ? "sample" : "samples");
        print(&note, ".\n");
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
            step_hint("lindrel: hint: one column of amplitudes at a fixed step? put the step in seconds for STEP: ", false,
                      nullptr, false, 0);
        else if (shape == ROWS)
            step_hint("lindrel: hint: rows of amplitudes at a fixed step? put the step in seconds for STEP: ", true,
                      nullptr, false, 0);
        else if (k > 2) by_lines("lindrel: hint: keep the first two columns: ", "awk '{ print $1, $2 }'");
        else {
            print(&note, "lindrel: hint: list the lines that do not hold two numbers: ");
            if (cr) {
                print(&note, "tr '\\r' '\\n' < ");
                put_sh(fname[0]);
                print(&note, " | awk 'NF && NF != 2 { print \"line \" NR \": \" NF (NF == 1 ? \" number\" : \" numbers\") }'");
            } else {
                print(&note, "awk 'NF && NF != 2 { print FILENAME \": line \" NR \": \" NF (NF == 1 ? \" number\" : \" numbers\") }' ");
                put_sh(fname[0]);
            }
        }
        print(&note, "\n");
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
    // every sample at one finite time that a step moves: one grid time
    if (last >= 1 && !found.unsorted && t[0] == t[last] && t[0] - t[0] == 0 && dt + t[0] != t[0]) {
        char b[24];
        b[text_e(b, t[0])] = 0;
        note_begin();
        named();
        print(&note, ": all %s samples have the time %s; the walk has one grid time.\n", num((int64_t)last + 1), b);
        note_end();
    }
}
