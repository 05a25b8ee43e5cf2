// The number scanner: the syntax of the time history's text (white space
// and numbers) and the double each number stands for. It knows nothing of
// pairs, the store or where the bytes come from; the readers, the notes and
// the tests call it on bytes they hold.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the scanner reads eight digit characters as one little-endian word");

// The six bytes of white space: tab, line feed, vertical tab, form feed,
// carriage return and blank. No other byte, 0 and 160 included.
extern const bool white[256];

// A number holds at most 349 characters after its sign.
constexpr int MAX_CHARS = 349;

// The general road alone: any number, read to the end of the text [s, e)
// and no further.
size_t scan_general(const unsigned char *s, const unsigned char *e, double *v, bool *ok);

// --- the plain road ---
//
// Nearly every number a time history holds is plain: a sign or not, at
// most 19 digits in all with a point among them or not, and an exponent of
// one to three digits or none. scan_plain reads those, a word of eight
// bytes at a time; on any other text it gives up, and the general road
// reads it. Where both read a number they give the same bytes taken and
// the same double (unit_plain.cpp holds them to that).
//
// scan_plain reads whole words, and so may read past the number's end,
// past the byte that ends it: up to 31 bytes from where it starts (a
// sign, three words of mantissa of which 19 digits and a point are used,
// the exponent's letter and sign, and a word for its digits). PLAIN_SPAN
// rounds that up, and a plain scan may begin only where PLAIN_SPAN bytes
// of text lie ahead: plain_fits(), or plain_end() in a loop.
constexpr long PLAIN_SPAN = 64;

// The rule: a plain scan may begin at p of a text that ends at e when
// PLAIN_SPAN bytes of it lie ahead.
inline bool plain_fits(const unsigned char *p, const unsigned char *e) { return e - p >= PLAIN_SPAN; }

// The same rule for a loop over the text [b, e): plain_fits(p, e) holds
// just where p < plain_end(b, e), a bound worked out once (b itself when
// the text is too short for any place to qualify).
inline const unsigned char *plain_end(const unsigned char *b, const unsigned char *e)
{
    return plain_fits(b, e) ? e - (PLAIN_SPAN - 1) : b;
}

// A plain number's value, and where it ends (null when the text is not a
// plain number); both come back in registers.
struct plain {
    const unsigned char *end;
    double v;
};

// The plain number at s, which must lie before plain_end() of its text.
plain scan_plain(const unsigned char *s);

// Scans one number at s, within [s, e): the plain road where it may read
// and finds a plain number, the general road otherwise. Returns the number
// of bytes taken (0 for none), with *ok false when the bytes taken are a
// lone sign or point rather than a number. The value goes to *v. Used by
// the readers, the notes and the tests.
inline size_t scan_number(const unsigned char *s, const unsigned char *e, double *v, bool *ok)
{
    if (plain_fits(s, e))
        if (plain r = scan_plain(s); r.end) {
            *v = r.v;
            *ok = true;
            return (size_t)(r.end - s);
        }
    return scan_general(s, e, v, ok);
}
