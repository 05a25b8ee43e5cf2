// lindrel-import: what its readers find in a file, and the few helpers they
// share. Each format has a reader of its own (one file a format, in this
// folder); main.cpp recognises a file by its content, hands its bytes to the
// reader, and writes each record the reader found as two columns of text,
// time and amplitude, that lindrel reads with no note.
//
// A reader never guesses: a value the file does not state and the options do
// not give is an error, and so is any count, check or length that disagrees
// with the data. Exactness rests on three rules:
//   - a value the file writes as decimal text stays that text (made plain,
//     1.5D-03 -> 1.5e-03), so lindrel rounds it once, as it rounds any input;
//   - a binary value is kept as its double, written as the shortest text
//     that reads back to it;
//   - the time of sample k is k x step computed exactly in decimal (or the
//     double nearest k / rate), never a sum of rounded steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One column of numbers: either doubles, or the texts of the numbers, each
// followed by one '\n', in text, or in over where they were written over the
// file's own bytes (take_values). Exactly one is used.
struct column {
    std::vector<double> v;
    std::string text;
    std::string_view over;
    size_t n = 0; // numbers held
    std::string_view texts() const { return over.empty() ? std::string_view(text) : over; }
};

// How the times of a record are given.
enum time_kind {
    T_STEP, // sample k at k x step; step holds the stated decimal
    T_RATE, // sample k at k / rate; rate holds the stated decimal (samples per second)
    T_LIST  // times listed: t holds them
};

// One record: what one output file holds.
struct record {
    std::string channel;   // names it where a file holds several ("" for a file's only record)
    std::string units;     // the amplitude's unit as the file states it, or ""
    std::string start;     // the first sample's time, ISO 8601 UTC ("2014-12-31T14:49:45.5"), or ""
    std::string info;      // more for the line: a mean not removed, a step rounded, gaps; "" for none
    time_kind kind = T_STEP;
    std::string step;      // T_STEP: the step in seconds, a plain decimal ("0.0100", ".005", "1e-2")
    std::string rate;      // T_RATE: samples per second, a plain decimal
    column t;              // T_LIST: the times, in seconds
    column a;              // the amplitudes
    // T_LIST from text with one amplitude column: the samples as written,
    // "TIME AMP\n" a line (each number made plain), in place of the texts of
    // t and a, which then hold only their counts. The lines lie in the
    // file's bytes, written over them, or in held.
    std::string_view pairs;
    std::vector<char> held;
};

// The options a format may need; empty when not given.
struct options {
    std::string step;    // --step SECONDS
    std::string rate;    // --rate HZ
    std::string column;  // --column N|NAME: the amplitude column of delimited text
    std::string channel; // --channel NAME: keep only this record
    bool keep_time = false; // --keep-time: times as the file states them (absolute), not from 0
};

// A reader: the file's whole bytes in [p, p + n). Appends the records found
// to out and returns true, or returns false with why set to a short
// sentence, without the file's name ("holds 5092 values; its header states
// 5093"). A reader must never read outside [p, p + n), loop for ever, or
// trust a count or length from the file without checking it against n.
// The bytes are the reader's to write over, behind its reading: a record's
// pairs may lie in them, so they must outlive the records.
typedef bool reader(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
// A recogniser: true when the bytes begin as this format's files do.
typedef bool sniffer(const unsigned char *p, size_t n);

// The formats, each in its own file. A sniffer looks at the content only,
// never at the file's name.
bool is_mseed(const unsigned char *p, size_t n);   // mseed.cpp
bool read_mseed(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_sac(const unsigned char *p, size_t n);     // sac.cpp
bool read_sac(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_wav(const unsigned char *p, size_t n);     // wav.cpp
bool read_wav(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_at2(const unsigned char *p, size_t n);     // at2.cpp
bool read_at2(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_cosmos(const unsigned char *p, size_t n);  // cosmos.cpp
bool read_cosmos(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_knet(const unsigned char *p, size_t n);    // knet.cpp
bool read_knet(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_esm(const unsigned char *p, size_t n);     // esm.cpp
bool read_esm(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_ascii(const unsigned char *p, size_t n);   // ascii.cpp: mseed2ascii's TSPAIR and SLIST
bool read_ascii(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_fixed(const unsigned char *p, size_t n);   // fixed.cpp: amplitudes at a fixed step, a header stating it
bool read_fixed(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);
bool is_delimited(const unsigned char *p, size_t n); // delimited.cpp: columns of text, the last resort
bool read_delimited(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why);

// --- shared helpers (common.cpp) ---

// Appends to out the number at [s, e) as lindrel reads it, made plain:
// Fortran's exponent letters D and Q become e, an exponent without a letter
// (1.5-03, 1.5+003) gets one, a decimal comma becomes a point when comma is
// true, and a leading '+' is dropped; then '\n'. False, with out unchanged,
// when [s, e) is not wholly one finite number.
bool put_number(std::string &out, const char *s, const char *e, bool comma = false);
// The end of the number that begins at s, where it is plain already, as
// put_number leaves it but for an 'E' (*ex; null for none) to be written
// 'e': a '-' or none, digits with at most one point, an exponent after e or
// E; and not so large that put_number would look at its value. Null for any
// other text, which takes put_number.
const char *plain_number(const char *s, const char *e, const char **ex);
// The double that lindrel reads from the number text at [s, e); false when
// it is not wholly one number.
bool number_value(const char *s, const char *e, double *v);
// Reserves room for n bytes in s, on huge pages where the system has them.
void reserve_text(std::string &s, size_t n);
// Appends the shortest text that reads back to v, then '\n' (std::to_chars).
void put_double(std::string &out, double v);
// The double nearest x * num / den, rounded once; den > 0. Exact for any
// 64-bit x, num and den (128-bit arithmetic).
double scaled(int64_t x, int64_t num, int64_t den);

// A plain decimal held exactly as m x 10^e: at most 36 digits.
struct decimal {
    __int128 m = 0;
    int e = 0;
};
// The decimal at [s, e) ("0.0100", ".005", "1e-2", "-3"); false when it is
// not a decimal of at most 36 significant digits.
bool parse_decimal(const char *s, const char *e, decimal *d);
// Appends the exact text of d (no exponent, no trailing zeros past the point).
void put_decimal(std::string &out, decimal d);
// Calendar: days from 1970-01-01 of a date; and the ISO 8601 text of a time
// given as whole seconds from 1970 and a fraction in microseconds.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
std::string iso_time(int64_t sec, int64_t usec);

// --- text: characters, lines, tokens (common.cpp) ---

// Character classes, inline since the text readers test every byte with them.
inline bool digit(char c) { return c >= '0' && c <= '9'; }
// A space or a tab: what parts the fields of one line.
inline bool ws(char c) { return c == ' ' || c == '\t'; }
// Any white space, line ends included (isspace in the "C" locale).
inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }
inline char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// A span of text, [s, e): a line without its end, a key, a value.
struct span {
    const char *s, *e;
};
// l without blanks at either end.
span trim(span l);

// Two rules for where a line ends. Free text (mseed2ascii, fixed-step,
// delimited) ends a line at LF, CR LF or a CR alone, wherever each stands.
// The formats of records (AT2, COSMOS, K-NET, ESM) end every line of a file
// alike: at LF (a CR before it dropped) where the file holds an LF at all,
// else at CR, as a file saved where lines end in CR alone does; a stray CR
// inside a line of an LF file stays text.
//
// The next line of [q, e) in [*ls, *le), q moved past its end (LF, CR LF or
// CR); false when q is at e.
bool next_line(const char *&q, const char *e, const char **ls, const char **le);
// The line end of the records file [p, e): '\n', or '\r' when it holds no LF.
char file_eol(const char *p, const char *e);
// The line at q ended by eol (from file_eol) and q moved past it; at e, an
// empty line.
span eol_line(const char *&q, const char *e, char eol);

// The text at [s, e) made safe to quote in a message: at most 24 bytes, any
// byte not printable ASCII shown as '?', and "..." where it was cut.
std::string clip(const char *s, const char *e);

// --- steps and rates ---

// --step and --rate as decimals (m = 0 for one not given); false, with why,
// when one given is not a positive decimal.
bool option_decimals(const options &o, decimal *step, decimal *rate, std::string &why);
// The times of r from the step its file states (stated, a positive decimal,
// or empty for none) and the options: the stated step unless an option
// contradicts it, else --step, else --rate; else false with why set to none.
bool choose_step(record &r, const std::string &stated, const options &o, const char *none, std::string &why);
// The blank-separated numbers of [q, end) (lines ended by eol, the first
// numbered lineno): the first n made plain into c, *k of them in all. The
// texts are written over [q, end) itself (c.over) while they stay behind
// the reading, as they do unless numbers grow as they are made plain.
bool take_values(char *q, const char *end, char eol, size_t n, size_t lineno, column &c, size_t *k, std::string &why);
// Two decimals equal in value (0.0100 and .01).
bool same_step(decimal a, decimal b);
// A step (seconds) and a rate (Hz) that agree: step x rate is exactly 1.
bool same_rate(decimal step, decimal rate);
// The shortest decimal that reads back to v as its own type, written plain
// ("0.04", not "4e-02"): a float's digits are the float's, not its double's.
std::string shortest(double v);
std::string shortest(float v);
// Appends us microseconds as seconds, a plain decimal without trailing
// zeros ("0", "1.25", "-0.000005").
void put_us(std::string &out, int64_t us);
